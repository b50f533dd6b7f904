// The tool's files: the input (a file or standard input), the output (written
// to a temporary file beside the target and renamed into place only when all
// went well, or standard output), and key files read without echo.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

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
    // (less than the buffer only at the end). Raises ToolError(kExitInput).
    std::size_t ReadFull(std::span<std::uint8_t> buffer);

    // The size when the input is a regular file, for the progress bar and the
    // early --pieces check.
    std::optional<std::uint64_t> size() const { return size_; }
    const std::string& name() const { return name_; }
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    bool is_regular() const { return regular_; }

  private:
    int fd_ = -1;
    bool owned_ = false;
    bool regular_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::optional<std::uint64_t> size_;
    std::string name_;
};

class Output {
  public:
    // "-" is standard output, written as the data comes, and so is an
    // existing device or FIFO. For a regular file, refuses an existing target
    // unless `force` (kExitOutputExists) and a target that is the input itself
    // (kExitSameFile), then creates the temporary file (kExitOutput).
    Output(const std::string& path, bool force, const Input& input);
    // Removes the temporary file unless Commit() succeeded.
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::span<const std::uint8_t> data);
    // Flushes the data to disk and renames the temporary file onto the target
    // (without --force, never over a file that appeared meanwhile).
    void Commit();

  private:
    // kTemp: a regular file, written beside the target and renamed onto it;
    // kStdout and kDirect (a device or a FIFO): written as the data comes.
    enum class Mode { kTemp, kStdout, kDirect };

    Mode mode_ = Mode::kTemp;
    int fd_ = -1;
    bool force_ = false;
    bool committed_ = false;
    std::string target_;
    std::string temp_;
};

// Reads a key written in hex from `path` ("-" is standard input). When the
// source is a terminal, prompts on standard error and turns echo off while the
// key is typed.
SecretBytes ReadKeyFile(const std::string& path);

// Makes SIGINT, SIGTERM and SIGHUP remove the current temporary output file
// (and turn a terminal's echo back on) before the process dies, and makes a closed pipe an EPIPE write error.
void InstallSignalHandlers();

}  // namespace kalvex::tool
