// SPDX-License-Identifier: MIT
// The tool's files: the input (a file or standard input), the output (written
// to a temporary file beside the target and renamed into place only when all
// went well, or standard output), and key files read without echo. files.cpp
// implements them for POSIX systems, files_windows.cpp for Windows.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "errors.hpp"
#include "secret.hpp"

namespace kalvex::tool {

class Input {
  public:
    // "-" is standard input. Raises ToolError(kExitInput) if it cannot be opened.
    explicit Input(const std::string& path);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Reads until `buffer` is full or the input ends; returns the byte count
    // (less than the buffer only at the end). Raises ToolError(kExitInput),
    // also when a regular file ends short of the size it had when opened.
    std::size_t ReadFull(std::span<std::uint8_t> buffer);

    // The size when the input is a regular file, for the progress bar and the
    // early --pieces check.
    std::optional<std::uint64_t> size() const { return size_; }
    const std::string& name() const { return name_; }
    // Which file it is: device and inode (on Windows, volume serial number
    // and file index), to refuse an output that is the input itself.
    std::uint64_t device() const { return device_; }
    std::uint64_t inode() const { return inode_; }
    bool is_regular() const { return regular_; }

  private:
    int fd_ = -1;
    bool owned_ = false;
    bool regular_ = false;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::optional<std::uint64_t> size_;
    std::uint64_t read_ = 0;
    std::string name_;
};

// The error of a regular input that ends before the size it had when it was
// opened: it was truncated while it was read, and its output would be cut
// short without a sign.
inline ToolError InputShrank(const std::string& name, std::uint64_t read, std::uint64_t size) {
    return ToolError(kExitInput, "input " + name + " shrank while it was read (" +
                                     std::to_string(read) + " of " + std::to_string(size) +
                                     " bytes)");
}

class Output {
  public:
    // "-" is standard output, written as the data comes, and so is an
    // existing device or FIFO. For a regular file, refuses an existing target
    // (or a symbolic link to nothing, which --force replaces with the file)
    // unless `force` (kExitOutputExists), a target that is the input itself
    // (kExitSameFile) and a folder that does not exist (kExitOutput), then
    // creates the private temporary file (kExitOutput): an unnamed one in the
    // target's directory, or where the file system refuses that, a named one
    // there, which a watchdog process removes should the tool die unhandled.
    Output(const std::string& path, bool force, const Input& input);
    // Removes the temporary file unless Commit() succeeded.
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::span<const std::uint8_t> data);
    // Gives the file its mode (a replaced file's mode and, where permitted,
    // owner), flushes the data to disk and links the file into place
    // (without --force, never over a file that appeared meanwhile).
    void Commit();

  private:
    // kUnnamed: an O_TMPFILE file, linked as the target at the end; kTemp: a
    // named temporary file beside the target, renamed onto it; kStdout and
    // kDirect (a device or a FIFO): written as the data comes.
    enum class Mode { kUnnamed, kTemp, kStdout, kDirect };

    void ApplyOwnerAndMode();
    void CloseAfterCommit();

    Mode mode_ = Mode::kUnnamed;
    int fd_ = -1;
    bool committed_ = false;
    bool replacing_ = false;   // renamed onto an existing file or link
    bool keep_owner_ = false;  // a replaced file's owner and group
    mode_t final_mode_ = 0600;
    unsigned owner_ = 0;  // uid_t and gid_t of a replaced file (POSIX)
    unsigned group_ = 0;
    std::string target_;
    std::string directory_;
    std::string temp_;
};

enum class KeyFormat { kHex, kRaw };

// Reads a key from `path` ("-" is standard input): written in hex (ParseHex),
// or with kRaw the file's bytes as they are. When the source is a terminal,
// prompts on standard error and turns echo off while the key is typed in hex
// (a raw key cannot be typed: kExitUsage).
SecretBytes ReadKeyFile(const std::string& path, KeyFormat format = KeyFormat::kHex);

// Whether `path` ("-" or a name such as /dev/stdin or /proc/self/fd/0) reads
// the standard input: the same device and inode.
bool IsStandardInput(const std::string& path);

// Turns core dumps off, makes every catchable signal that would end the
// process remove the named temporary output file (if any) and turn a
// terminal's echo back on before the process dies, and makes a closed pipe
// and a file size limit write errors (EPIPE, EFBIG).
void ProtectProcess();

// True when standard output is a pipe whose reader has gone: the reader
// stopped reading (as `head` does), which is no failure of ours.
bool StdoutReaderGone();

}  // namespace kalvex::tool
