// SPDX-License-Identifier: MIT
#include "watchdog.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "errors.hpp"

extern char** environ;

namespace kalvex::tool {

namespace {

constexpr char kName[] = "kalvex-watchdog";
constexpr char kArgument[] = "--watch-temporary-file";

// One message on the pipe: the header, then `length` bytes of path.
struct Header {
    char kind;  // 'A' announce, 'C' confirm, 'R' release
    char unused[3];
    std::uint32_t length;
    std::uint64_t device;
    std::uint64_t inode;
};

// Moves all `size` bytes with read() or write(); false on an error or at end
// of file, also in the middle of a message.
template <typename Call, typename Byte>
bool Whole(Call call, int fd, Byte* data, std::size_t size) {
    while (size != 0) {
        const ssize_t n = call(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    return Whole(write, fd, static_cast<const char*>(data), size);
}

bool ReadAll(int fd, void* data, std::size_t size) {
    return Whole(read, fd, static_cast<char*>(data), size);
}

[[noreturn]] void Fail(const std::string& what, int error) {
    throw ToolError(kExitOutput, what + ": " + std::strerror(error));
}

}  // namespace

void Watchdog::Start() {
    if (pid_ > 0) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) Fail("cannot start the temporary file's watchdog", errno);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The read end becomes its standard input; it keeps no other file of the
    // tool's open (a pipe the tool writes to would not see its end).
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes,
        static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
    char* argv[] = {const_cast<char*>(kName), const_cast<char*>(kArgument), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    if (error != 0) {
        close(ends[1]);
        Fail("cannot start the temporary file's watchdog", error);
    }
    pid_ = pid;
    pipe_ = ends[1];
}

void Watchdog::Send(char kind, const std::string& path, dev_t device, ino_t inode) {
    const Header header{kind,
                        {},
                        static_cast<std::uint32_t>(path.size()),
                        static_cast<std::uint64_t>(device),
                        static_cast<std::uint64_t>(inode)};
    if (!WriteAll(pipe_, &header, sizeof header) || !WriteAll(pipe_, path.data(), path.size())) {
        Fail("the temporary file's watchdog has stopped", errno);
    }
}

void Watchdog::Announce(const std::string& path) { Send('A', path, 0, 0); }

void Watchdog::Confirm(dev_t device, ino_t inode) { Send('C', {}, device, inode); }

void Watchdog::Release() {
    if (pipe_ < 0) return;
    const Header header{'R', {}, 0, 0, 0};
    WriteAll(pipe_, &header, sizeof header);  // a helper that has gone removes nothing either
}

Watchdog::~Watchdog() {
    if (pid_ <= 0) return;
    close(pipe_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool IsWatchdogCall(int argc, char** argv) {
    return argc == 2 && std::strcmp(argv[0], kName) == 0 && std::strcmp(argv[1], kArgument) == 0;
}

void RunWatchdog() {
    // It must outlive the tool: the signals that end a whole job are not its.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        signal(sig, SIG_IGN);
    }
    std::string path;
    bool announced = false, confirmed = false;
    std::uint64_t device = 0, inode = 0;
    Header header{};
    while (ReadAll(STDIN_FILENO, &header, sizeof header)) {
        std::string text(header.length, '\0');
        if (!ReadAll(STDIN_FILENO, text.data(), text.size())) break;
        if (header.kind == 'A') {
            path = std::move(text);
            announced = true;
            confirmed = false;
        } else if (header.kind == 'C') {
            confirmed = announced;
            device = header.device;
            inode = header.inode;
        } else {
            announced = confirmed = false;
        }
    }
    // End of file: the tool has gone, or has let the helper go.
    struct stat st {};
    if (announced && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const bool ours =
            confirmed ? static_cast<std::uint64_t>(st.st_dev) == device &&
                            static_cast<std::uint64_t>(st.st_ino) == inode
                      // Created with O_EXCL and mode 0600 an instant before the
                      // tool died, before anything was written to it.
                      : st.st_size == 0 && st.st_uid == getuid() && (st.st_mode & 07777) == 0600;
        if (ours) unlink(path.c_str());
    }
    _exit(0);
}

}  // namespace kalvex::tool
