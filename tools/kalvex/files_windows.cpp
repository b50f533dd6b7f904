// SPDX-License-Identifier: MIT
// The tool's files on Windows (files.hpp; files.cpp is the POSIX version).
// Standard input and output are switched to binary mode, so that no byte is
// translated. An output file is written to a named temporary file beside the
// target, marked for deletion while it is written (the system removes it when
// its handle closes, however the process ends, killed outright too), and
// moved onto the target when all went well (the mark lifted, then MoveFileEx,
// without replacing unless --force). Ctrl+C and closing the console also turn
// the console's echo back on before the process ends.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "errors.hpp"
#include "files.hpp"
#include "hex.hpp"
#include "watchdog.hpp"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace kalvex::tool {

namespace {

std::string Quoted(const std::string& path) {
    return path == "-" ? "standard input" : "'" + path + "'";
}

// The system's message for a Win32 error code, without the final line break.
std::string SystemReason(DWORD code) {
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.')) --n;
    if (n == 0) return "error " + std::to_string(code);
    return std::string(text, n);
}

std::string Reason() { return SystemReason(GetLastError()); }

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The named temporary file that the console handler deletes, and the console
// whose echo is off while a key is typed: fixed storage, since the handler
// runs on a thread of its own at any moment.
char g_temp_path[MAX_PATH * 4];
volatile LONG g_temp_set = 0;
// Whether the temporary file is marked for deletion on close (not where the
// file system refuses the mark; then the destructor and the console handler
// delete it).
bool g_temp_marked = false;
HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_console_saved = 0;
volatile LONG g_console_quiet = 0;
// Set when a write to standard output failed because its reader has gone.
volatile LONG g_stdout_gone = 0;

void SetTempPath(const std::string& path) {
    InterlockedExchange(&g_temp_set, 0);
    std::snprintf(g_temp_path, sizeof g_temp_path, "%s", path.c_str());
    InterlockedExchange(&g_temp_set, 1);
}

void ClearTempPath() { InterlockedExchange(&g_temp_set, 0); }

// Ctrl+C, Ctrl+Break, closing the console, logoff, shutdown: the temporary
// file is deleted (it was opened with FILE_SHARE_DELETE, so this works while
// it is open; it goes when the process closes it) and the echo restored.
// Returning FALSE lets the default handler end the process.
BOOL WINAPI OnConsoleEvent(DWORD) {
    if (g_temp_set) DeleteFileA(g_temp_path);
    if (g_console_quiet) SetConsoleMode(g_console, g_console_saved);
    return FALSE;
}

// Identifies an open file: the volume's serial number and the file index.
bool FileIdentity(HANDLE h, std::uint64_t& device, std::uint64_t& inode) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return false;
    device = info.dwVolumeSerialNumber;
    inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

void WriteAll(int fd, std::span<const std::uint8_t> data, const std::string& name) {
    const HANDLE h = HandleOf(fd);
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, data.data(), chunk, &written, nullptr)) {
            const DWORD code = GetLastError();
            if (fd == 1 && (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE)) {
                InterlockedExchange(&g_stdout_gone, 1);
            }
            throw ToolError(kExitOutput, "cannot write " + name + ": " + SystemReason(code));
        }
        data = data.subspan(written);
    }
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        // "C:name" is relative to drive C's current folder.
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
    }
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// A name for a temporary file in `directory` that does not exist yet (the
// same scheme as on POSIX systems).
std::string TemporaryName(const std::string& directory, int attempt) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t seed =
        static_cast<std::uint64_t>(GetCurrentProcessId()) * 0x9E3779B97F4A7C15ull ^
        static_cast<std::uint64_t>(time(nullptr)) ^ (static_cast<std::uint64_t>(attempt) << 40) ^
        static_cast<std::uint64_t>(GetTickCount64()) ^ reinterpret_cast<std::uintptr_t>(&seed);
    std::string name = directory + "\\.kalvex-";
    for (int k = 0; k < 10; ++k) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        name += kDigits[(seed >> 33) % 36];
    }
    return name;
}

}  // namespace

// ---- Input -------------------------------------------------------------------

Input::Input(const std::string& path) : name_(Quoted(path)) {
    if (path == "-") {
        fd_ = 0;
    } else {
        const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            const DWORD attributes = GetFileAttributesA(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                throw ToolError(kExitInput, "cannot read input " + name_ + ": Is a directory");
            }
            throw ToolError(kExitInput, "cannot open input " + name_ + ": " + SystemReason(code));
        }
        fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
        if (fd_ < 0) {
            CloseHandle(h);
            throw ToolError(kExitInput, "cannot open input " + name_ + ": " + std::strerror(errno));
        }
        owned_ = true;
    }
    const HANDLE h = HandleOf(fd_);
    regular_ = FileIdentity(h, device_, inode_);
    LARGE_INTEGER size{};
    if (regular_ && GetFileSizeEx(h, &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
}

Input::~Input() {
    if (owned_) _close(fd_);
}

std::size_t Input::ReadFull(std::span<std::uint8_t> buffer) {
    const HANDLE h = HandleOf(fd_);
    std::size_t got = 0;
    while (got < buffer.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - got, 1u << 30));
        DWORD n = 0;
        if (!ReadFile(h, buffer.data() + got, want, &n, nullptr)) {
            const DWORD code = GetLastError();
            // The writer of a pipe closed its end: the end of the input.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF)
                n = 0;
            else
                throw ToolError(kExitInput,
                                "cannot read input " + name_ + ": " + SystemReason(code));
        }
        if (n == 0) {
            if (size_ && read_ + got < *size_) {
                throw InputShrank(name_, read_ + got, *size_);
            }
            break;
        }
        got += n;
    }
    read_ += got;
    return got;
}

// ---- Output ------------------------------------------------------------------

Output::Output(const std::string& path, bool force, const Input& input) : target_(path) {
    std::uint64_t device = 0, inode = 0;
    if (path == "-") {
        if (FileIdentity(HandleOf(1), device, inode) && input.is_regular() &&
            device == input.device() && inode == input.inode()) {
            throw ToolError(kExitSameFile, "standard output is the input " + input.name());
        }
        mode_ = Mode::kStdout;
        fd_ = 1;
        return;
    }
    const HANDLE existing = CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool disk = GetFileType(existing) == FILE_TYPE_DISK;
        const bool known = disk && GetFileInformationByHandle(existing, &info);
        CloseHandle(existing);
        if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            throw ToolError(kExitOutput, "output '" + path + "' is a directory");
        }
        if (known && input.is_regular() && info.dwVolumeSerialNumber == input.device() &&
            ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) ==
                input.inode()) {
            throw ToolError(kExitSameFile, "output '" + path + "' is the input " + input.name());
        }
        if (!disk) {
            // A device (NUL, a console, a named pipe): written directly.
            const HANDLE h =
                CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                throw ToolError(kExitOutput, "cannot open '" + path + "': " + Reason());
            }
            fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
            mode_ = Mode::kDirect;
            return;
        }
        if (!force) {
            throw ToolError(kExitOutputExists,
                            "output '" + path + "' exists (use --force to replace it)");
        }
        replacing_ = true;
    }
    directory_ = DirectoryOf(target_);
    const DWORD folder = GetFileAttributesA(directory_.c_str());
    if (folder == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        throw ToolError(kExitOutput, "the output's folder '" + directory_ + "' " +
                                         (missing ? "does not exist"
                                                  : "cannot be reached: " + SystemReason(code)));
    }
    if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) {
        throw ToolError(kExitOutput, "the output's folder '" + directory_ + "' is not a folder");
    }
    // Nobody else may open it while it is written; FILE_SHARE_DELETE lets
    // the console handler delete it while it is open.
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        temp_ = TemporaryName(directory_, attempt);
        h = CreateFileA(temp_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        const std::string reason = Reason();
        temp_.clear();
        throw ToolError(kExitOutput,
                        "cannot create a temporary file beside '" + path + "': " + reason);
    }
    SetTempPath(temp_);
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    g_temp_marked = SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
    fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    mode_ = Mode::kTemp;
}

// Closing a temporary file still marked deletes it; an unmarked one is
// deleted by name.
Output::~Output() {
    if (fd_ >= 0 && mode_ != Mode::kStdout) _close(fd_);
    if (mode_ == Mode::kTemp && !committed_) {
        ClearTempPath();
        if (!g_temp_marked) DeleteFileA(temp_.c_str());
    }
}

void Output::Write(std::span<const std::uint8_t> data) {
    WriteAll(fd_, data, mode_ == Mode::kStdout ? "standard output" : "'" + target_ + "'");
}

void Output::CloseAfterCommit() {
    _close(fd_);
    fd_ = -1;
}

// Windows files have no POSIX owner or mode bits: the new file takes the
// folder's inherited permissions, as any file made there does.
void Output::ApplyOwnerAndMode() {}

void Output::Commit() {
    // Standard output and a device have no file to move (and on Windows no
    // unnamed file is made).
    if (mode_ != Mode::kTemp) {
        committed_ = true;
        return;
    }
    const auto fail = [&](const char* what) {
        throw ToolError(kExitOutput, std::string(what) + " '" + target_ + "': " + Reason());
    };
    if (!FlushFileBuffers(HandleOf(fd_))) fail("cannot write");
    if (g_temp_marked) {
        FILE_DISPOSITION_INFO keep{};
        keep.DeleteFile = FALSE;
        if (!SetFileInformationByHandle(HandleOf(fd_), FileDispositionInfo, &keep, sizeof keep)) {
            fail("cannot keep the output for");
        }
        g_temp_marked = false;
    }
    CloseAfterCommit();
    // The hidden attribute was for the temporary name only.
    SetFileAttributesA(temp_.c_str(), FILE_ATTRIBUTE_NORMAL);
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing_ ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExA(temp_.c_str(), target_.c_str(), flags)) {
        if (!replacing_ &&
            (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS)) {
            throw ToolError(kExitOutputExists,
                            "output '" + target_ + "' exists (use --force to replace it)");
        }
        fail("cannot move the output into");
    }
    committed_ = true;
    ClearTempPath();
}

// ---- Keys and the process ------------------------------------------------------

SecretBytes ReadKeyFile(const std::string& path, KeyFormat format) {
    const std::string name = path == "-" ? "key from standard input" : "key file '" + path + "'";
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (path != "-") {
        h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            throw ToolError(kExitInput, "cannot open " + name + ": " + Reason());
        }
    }
    DWORD saved = 0;
    const bool terminal = GetConsoleMode(h, &saved) != 0;
    if (terminal && format == KeyFormat::kRaw) {
        if (path != "-") CloseHandle(h);
        throw ToolError(kExitUsage,
                        "--key-format raw reads a file or a pipe, not a terminal "
                        "(type the key in hex)");
    }
    if (terminal) {
        // Echo goes off before the prompt appears, so nothing typed after it shows.
        g_console = h;
        g_console_saved = saved;
        InterlockedExchange(&g_console_quiet, 1);
        SetConsoleMode(h, (saved | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        PromptForKey();
    }
    KeyText text{};
    std::size_t got = 0;
    DWORD error = 0;
    while (got < text.size()) {
        DWORD n = 0;
        if (!ReadFile(h, text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr)) {
            if (GetLastError() != ERROR_BROKEN_PIPE) error = GetLastError();
            break;
        }
        if (n == 0) break;
        got += n;
        if (terminal && text[got - 1] == '\n') break;  // one typed line
    }
    if (terminal) {
        SetConsoleMode(h, saved);
        InterlockedExchange(&g_console_quiet, 0);
        std::fputc('\n', stderr);  // the line end that was not echoed
    }
    if (path != "-") CloseHandle(h);
    if (error != 0) {
        kalvex::detail::Wipe(text.data(), text.size());
        throw ToolError(kExitInput, "cannot read " + name + ": " + SystemReason(error));
    }
    return KeyFromText(text, got, format == KeyFormat::kRaw, name);
}

bool IsStandardInput(const std::string& path) {
    if (path == "-") return true;
    std::uint64_t in_device = 0, in_inode = 0, device = 0, inode = 0;
    if (!FileIdentity(HandleOf(0), in_device, in_inode)) return false;
    const HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = FileIdentity(h, device, inode);
    CloseHandle(h);
    return known && device == in_device && inode == in_inode;
}

void ProtectProcess() {
    // No error dialog and no crash report that could hold the key or data.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // Data, not text: no CR LF translation, no end at a Ctrl+Z byte.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    // The progress bar's line clearing needs the console's escape sequences.
    DWORD mode = 0;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (GetConsoleMode(err, &mode)) {
        SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

bool StdoutReaderGone() { return g_stdout_gone != 0; }

// No helper process on Windows: the temporary file is marked for deletion,
// which the system carries out however the process ends.
bool IsWatchdogCall(int, char**) { return false; }

void RunWatchdog() { std::abort(); }

}  // namespace kalvex::tool
