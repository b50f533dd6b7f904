// SPDX-License-Identifier: MIT
#include "files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "errors.hpp"
#include "hex.hpp"
#include "watchdog.hpp"

namespace kalvex::tool {

namespace {

std::string Quoted(const std::string& path) {
    return path == "-" ? "standard input" : "'" + path + "'";
}

std::string Reason() { return std::strerror(errno); }

// The named temporary file a signal handler must remove (the fallback where
// the file system refuses an unnamed one, and the instant an unnamed one is
// linked under a temporary name before it replaces the target): a fixed
// buffer, since the handler may only make async-signal-safe calls.
char g_temp_path[4096];
volatile std::sig_atomic_t g_temp_set = 0;
// The terminal whose echo is off while a key is typed, and its settings.
termios g_terminal_saved{};
volatile std::sig_atomic_t g_terminal_fd = -1;

void SetTempPath(const std::string& path) {
    g_temp_set = 0;
    std::snprintf(g_temp_path, sizeof g_temp_path, "%s", path.c_str());
    g_temp_set = 1;
}

void ClearTempPath() { g_temp_set = 0; }

extern "C" void RemoveTempAndDie(int sig) {
    const int saved_errno = errno;
    if (g_temp_set) unlink(g_temp_path);
    if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_saved);
    // The handler was installed with SA_RESETHAND, so the signal raised here
    // is delivered with its default action the moment the handler returns
    // and unblocks it: the process ends as it would have without the handler
    // (a fault, too, before its instruction could run again).
    raise(sig);
    errno = saved_errno;
}

void WriteAll(int fd, std::span<const std::uint8_t> data, const std::string& name) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ToolError(kExitOutput, "cannot write " + name + ": " + Reason());
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A name for a temporary file in `directory` that does not exist yet. It is
// short and does not repeat the target's name, so that a target name of
// NAME_MAX bytes still has room beside it.
std::string TemporaryName(const std::string& directory, int attempt) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t seed = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                         static_cast<std::uint64_t>(time(nullptr)) ^
                         (static_cast<std::uint64_t>(attempt) << 40) ^
                         reinterpret_cast<std::uintptr_t>(&seed);
    std::string name = directory + "/.kalvex-";
    for (int k = 0; k < 10; ++k) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        name += kDigits[(seed >> 33) % 36];
    }
    return name;
}

// The process's one watchdog (a run has one output), started when a named
// temporary file is first needed; at exit it is let go and waited for.
Watchdog& TheWatchdog() {
    static Watchdog watchdog;
    return watchdog;
}

// The /proc path of an open file descriptor, through which linkat gives a
// name to an unnamed (O_TMPFILE) file.
std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

// ---- Input -------------------------------------------------------------------

Input::Input(const std::string& path) : name_(Quoted(path)) {
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw ToolError(kExitInput, "cannot open input " + name_ + ": " + Reason());
        owned_ = true;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        throw ToolError(kExitInput, "cannot read input " + name_ + ": " + Reason());
    if (S_ISDIR(st.st_mode))
        throw ToolError(kExitInput, "cannot read input " + name_ + ": Is a directory");
    device_ = st.st_dev;
    inode_ = st.st_ino;
    regular_ = S_ISREG(st.st_mode);
    if (regular_) {
        size_ = static_cast<std::uint64_t>(st.st_size);
        // Read from start to end once: a disk may read ahead further and
        // drop the pages behind. Only a hint, so a refusal changes nothing.
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

Input::~Input() {
    if (owned_) close(fd_);
}

std::size_t Input::ReadFull(std::span<std::uint8_t> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = read(fd_, buffer.data() + got, buffer.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ToolError(kExitInput, "cannot read input " + name_ + ": " + Reason());
        }
        if (n == 0) {
            if (size_ && read_ + got < *size_) {
                throw InputShrank(name_, read_ + got, *size_);
            }
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    read_ += got;
    return got;
}

// ---- Output ------------------------------------------------------------------

Output::Output(const std::string& path, bool force, const Input& input) : target_(path) {
    struct stat st {};
    if (path == "-") {
        // `kalvex ... --in f >>f` would read its own output without end.
        if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && input.is_regular() &&
            st.st_dev == input.device() && st.st_ino == input.inode()) {
            throw ToolError(kExitSameFile, "standard output is the input " + input.name());
        }
        mode_ = Mode::kStdout;
        fd_ = STDOUT_FILENO;
        return;
    }
    // The mode a new file gets; a replaced file keeps its own.
    const mode_t mask = umask(0);
    umask(mask);
    final_mode_ = 0666 & ~mask;
    if (stat(path.c_str(), &st) == 0) {
        if (st.st_dev == input.device() && st.st_ino == input.inode()) {
            throw ToolError(kExitSameFile, "output '" + path + "' is the input " + input.name());
        }
        if (S_ISDIR(st.st_mode)) {
            throw ToolError(kExitOutput, "output '" + path + "' is a directory");
        }
        if (!S_ISREG(st.st_mode)) {
            // A device, a FIFO or a socket (/dev/null, a named pipe): there is
            // no file to replace, and renaming a file onto it would destroy
            // the node. It is written directly, as standard output is.
            fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) throw ToolError(kExitOutput, "cannot open '" + path + "': " + Reason());
            mode_ = Mode::kDirect;
            return;
        }
        if (!force) {
            throw ToolError(kExitOutputExists,
                            "output '" + path + "' exists (use --force to replace it)");
        }
        // Through a symbolic link the file it points to is replaced, not the link.
        if (char* real = realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
        replacing_ = true;
        keep_owner_ = true;
        final_mode_ = st.st_mode & 07777;
        owner_ = st.st_uid;
        group_ = st.st_gid;
    } else if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A symbolic link to nothing: --force replaces the link with the
        // file, rather than create a file wherever the link points.
        if (!force) {
            throw ToolError(kExitOutputExists, "output '" + path +
                                                   "' exists, a symbolic link to nothing (use "
                                                   "--force to replace it)");
        }
        replacing_ = true;
    }
    directory_ = DirectoryOf(target_);
    if (stat(directory_.c_str(), &st) != 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        throw ToolError(kExitOutput,
                        "the output's folder '" + directory_ + "' " +
                            (missing ? "does not exist" : "cannot be reached: " + Reason()));
    }
    if (!S_ISDIR(st.st_mode)) {
        throw ToolError(kExitOutput, "the output's folder '" + directory_ + "' is not a folder");
    }
    // An unnamed file in the target's directory: nothing of it can be left
    // behind whatever ends the process, and the final link stays on one file
    // system. It is private (0600) until it is linked into place.
    fd_ = open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        mode_ = Mode::kUnnamed;
        return;
    }
    // Where the file system refuses unnamed files: a private named one,
    // removed on every path out that can still run code, and by the
    // watchdog process when the tool dies without running any (SIGKILL).
    TheWatchdog().Start();
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = TemporaryName(directory_, attempt);
        TheWatchdog().Announce(temp_);
        fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const std::string reason = Reason();
        TheWatchdog().Release();
        temp_.clear();
        throw ToolError(kExitOutput,
                        "cannot create a temporary file beside '" + path + "': " + reason);
    }
    SetTempPath(temp_);
    mode_ = Mode::kTemp;
    struct stat created {};
    try {
        if (fstat(fd_, &created) != 0) {
            throw ToolError(kExitOutput,
                            "cannot create a temporary file beside '" + path + "': " + Reason());
        }
        TheWatchdog().Confirm(created.st_dev, created.st_ino);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws.
        close(fd_);
        ClearTempPath();
        unlink(temp_.c_str());
        TheWatchdog().Release();
        throw;
    }
}

Output::~Output() {
    if (mode_ == Mode::kStdout) return;
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty() && !committed_) {
        ClearTempPath();
        unlink(temp_.c_str());
    }
    TheWatchdog().Release();
}

void Output::Write(std::span<const std::uint8_t> data) {
    WriteAll(fd_, data, mode_ == Mode::kStdout ? "standard output" : "'" + target_ + "'");
}

// A replaced file keeps its owner where the caller may give it (root, or the
// owner's group for a member), and its mode; setuid and setgid bits only with
// the owner and group they belonged to.
void Output::ApplyOwnerAndMode() {
    mode_t mode = final_mode_;
    if (keep_owner_) {
        const bool kept_owner = fchown(fd_, owner_, group_) == 0;
        if (!kept_owner) {
            if (fchown(fd_, static_cast<uid_t>(-1), group_) != 0) mode &= ~mode_t{S_ISGID};
            mode &= ~mode_t{S_ISUID};
        }
    }
    if (fchmod(fd_, mode) != 0) {
        throw ToolError(kExitOutput, "cannot set the mode of '" + target_ + "': " + Reason());
    }
}

void Output::Commit() {
    if (mode_ == Mode::kStdout || mode_ == Mode::kDirect) {
        committed_ = true;
        return;
    }
    const auto fail = [&](const char* what) {
        throw ToolError(kExitOutput, std::string(what) + " '" + target_ + "': " + Reason());
    };
    ApplyOwnerAndMode();
    if (fsync(fd_) != 0) fail("cannot write");
    if (mode_ == Mode::kUnnamed) {
        // The unnamed file gets its name: straight as the target when nothing
        // is there (link fails with EEXIST if something appeared meanwhile),
        // else under a temporary name first, which rename then moves onto the
        // target in one step.
        const std::string source = ProcFdPath(fd_);
        if (!replacing_) {
            if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) !=
                0) {
                if (errno == EEXIST) {
                    throw ToolError(kExitOutputExists,
                                    "output '" + target_ + "' exists (use --force to replace it)");
                }
                fail("cannot move the output into");
            }
            committed_ = true;
            CloseAfterCommit();
            return;
        }
        // The complete file has a name for an instant: the watchdog removes
        // it should the tool be killed then.
        struct stat file {};
        if (fstat(fd_, &file) != 0) fail("cannot write");
        TheWatchdog().Start();
        for (int attempt = 0;; ++attempt) {
            const std::string name = TemporaryName(directory_, attempt);
            TheWatchdog().Announce(name);
            TheWatchdog().Confirm(file.st_dev, file.st_ino);
            SetTempPath(name);
            if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp_ = name;
                break;
            }
            const int error = errno;
            ClearTempPath();
            TheWatchdog().Release();
            errno = error;
            if (error != EEXIST || attempt == 99) fail("cannot move the output into");
        }
    }
    if (replacing_) {
        if (rename(temp_.c_str(), target_.c_str()) != 0) fail("cannot rename the output into");
    } else {
        // link() fails with EEXIST where rename() would replace a file that
        // someone created after the first check.
        if (link(temp_.c_str(), target_.c_str()) != 0) {
            if (errno == EEXIST) {
                throw ToolError(kExitOutputExists,
                                "output '" + target_ + "' exists (use --force to replace it)");
            }
            fail("cannot move the output into");
        }
        unlink(temp_.c_str());
    }
    committed_ = true;
    ClearTempPath();
    TheWatchdog().Release();
    CloseAfterCommit();
}

// The data is on disk (fsync) before the file gets its name, so an error of
// close() cannot concern it.
void Output::CloseAfterCommit() {
    close(fd_);
    fd_ = -1;
}

// ---- Keys and signals ------------------------------------------------------------

bool IsStandardInput(const std::string& path) {
    if (path == "-") return true;
    struct stat named {
    }, in{};
    return stat(path.c_str(), &named) == 0 && fstat(STDIN_FILENO, &in) == 0 &&
           named.st_dev == in.st_dev && named.st_ino == in.st_ino;
}

SecretBytes ReadKeyFile(const std::string& path, KeyFormat format) {
    const std::string name = path == "-" ? "key from standard input" : "key file '" + path + "'";
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw ToolError(kExitInput, "cannot open " + name + ": " + Reason());
    }
    const bool terminal = isatty(fd) != 0;
    if (terminal && format == KeyFormat::kRaw) {
        if (path != "-") close(fd);
        throw ToolError(kExitUsage,
                        "--key-format raw reads a file or a pipe, not a terminal "
                        "(type the key in hex)");
    }
    termios saved{};
    bool echo_off = false;
    if (terminal && tcgetattr(fd, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        // Echo goes off before the prompt appears, so nothing typed after it shows.
        g_terminal_saved = saved;
        g_terminal_fd = fd;
        tcsetattr(fd, TCSANOW, &quiet);
        echo_off = true;
        PromptForKey();
    }
    KeyText text{};
    std::size_t got = 0;
    int error = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (terminal && text[got - 1] == '\n') break;  // one typed line
    }
    if (echo_off) {
        tcsetattr(fd, TCSANOW, &saved);
        g_terminal_fd = -1;
    }
    if (path != "-") close(fd);
    if (error != 0) {
        kalvex::detail::Wipe(text.data(), text.size());
        throw ToolError(kExitInput, "cannot read " + name + ": " + std::strerror(error));
    }
    return KeyFromText(text, got, format == KeyFormat::kRaw, name);
}

void ProtectProcess() {
    // No core file: it would hold the key and the data.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    // Every signal whose default action ends the process and that can be
    // caught: the named temporary file (if any) is removed and the terminal's
    // echo restored, then the signal ends the process as before.
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // an unsigned constant in glibc
    sigfillset(&action.sa_mask);
    for (int sig :
         {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
          SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGSYS}) {
        sigaction(sig, &action, nullptr);
    }
#ifdef SIGSTKFLT
    sigaction(SIGSTKFLT, &action, nullptr);
#endif
#ifdef SIGPWR
    sigaction(SIGPWR, &action, nullptr);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &action, nullptr);
    // A closed pipe and a file grown past RLIMIT_FSIZE become write errors
    // (EPIPE, EFBIG), which remove the output like every other failure.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool StdoutReaderGone() {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        return false;
    }
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

}  // namespace kalvex::tool
