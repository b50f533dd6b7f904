#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.hpp"
#include "hex.hpp"

namespace kalvex::tool {

namespace {

std::string Quoted(const std::string& path) {
    return path == "-" ? "standard input" : "'" + path + "'";
}

std::string Reason() { return std::strerror(errno); }

// The temporary file a signal handler must remove: a fixed buffer, since the
// handler may only make async-signal-safe calls (unlink reads it as it is).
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
    if (g_temp_set) unlink(g_temp_path);
    if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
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

std::string BaseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
    if (regular_) size_ = static_cast<std::uint64_t>(st.st_size);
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
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// ---- Output ------------------------------------------------------------------

Output::Output(const std::string& path, bool force, const Input& input)
    : force_(force), target_(path) {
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
    }
    // A hidden temporary file in the target's directory, so the final rename
    // stays on one file system and is atomic.
    std::string pattern = DirectoryOf(target_) + "/." + BaseOf(target_) + ".kalvex-XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throw ToolError(kExitOutput,
                        "cannot create a temporary file beside '" + path + "': " + Reason());
    }
    temp_ = pattern;
    SetTempPath(temp_);
    // mkstemp makes the file private (0600); give it the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
}

Output::~Output() {
    if (mode_ == Mode::kStdout) return;
    if (fd_ >= 0) close(fd_);
    if (mode_ == Mode::kTemp && !committed_) {
        ClearTempPath();
        unlink(temp_.c_str());
    }
}

void Output::Write(std::span<const std::uint8_t> data) {
    WriteAll(fd_, data, mode_ == Mode::kStdout ? "standard output" : "'" + target_ + "'");
}

void Output::Commit() {
    if (mode_ != Mode::kTemp) {
        committed_ = true;
        return;
    }
    if (fsync(fd_) != 0) {
        throw ToolError(kExitOutput, "cannot write '" + target_ + "': " + Reason());
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) throw ToolError(kExitOutput, "cannot write '" + target_ + "': " + Reason());
    if (force_) {
        if (rename(temp_.c_str(), target_.c_str()) != 0) {
            throw ToolError(kExitOutput,
                            "cannot rename the output into '" + target_ + "': " + Reason());
        }
    } else {
        // link() fails with EEXIST where rename() would replace a file that
        // someone created after the first check.
        if (link(temp_.c_str(), target_.c_str()) != 0) {
            if (errno == EEXIST) {
                throw ToolError(kExitOutputExists,
                                "output '" + target_ + "' exists (use --force to replace it)");
            }
            throw ToolError(kExitOutput,
                            "cannot move the output into '" + target_ + "': " + Reason());
        }
        unlink(temp_.c_str());
    }
    committed_ = true;
    ClearTempPath();
}

// ---- Keys and signals ------------------------------------------------------------

SecretBytes ReadKeyFile(const std::string& path) {
    const std::string name = path == "-" ? "key from standard input" : "key file '" + path + "'";
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw ToolError(kExitInput, "cannot open " + name + ": " + Reason());
    }
    const bool terminal = isatty(fd) != 0;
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
        std::fputs("Key (hex): ", stderr);
        std::fflush(stderr);
    }
    // A key is at most 256 bytes: 512 digits with room for blanks. Anything
    // longer is refused rather than read without end.
    std::array<char, 4096> text{};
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
    const auto wipe_text = [&] { kalvex::detail::Wipe(text.data(), text.size()); };
    if (error != 0) {
        wipe_text();
        throw ToolError(kExitInput, "cannot read " + name + ": " + std::strerror(error));
    }
    if (got == text.size()) {
        wipe_text();
        throw ToolError(kExitKeyLength, name + ": longer than any key (4096 characters or more)");
    }
    try {
        SecretBytes key = ParseHex(std::string_view(text.data(), got), name);
        wipe_text();
        return key;
    } catch (...) {
        wipe_text();
        throw;
    }
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kalvex::tool
