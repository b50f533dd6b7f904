// SPDX-License-Identifier: MIT
// A helper process that removes the tool's named temporary file when the tool
// dies while the file exists. SIGKILL and the OOM killer run no handler in
// the dying process; only another process can still remove the file then.
//
// The helper is the tool's own program started afresh (posix_spawn, so it
// holds no copy of the tool's memory, keys included), in a process group of
// its own so that a Ctrl-C or a kill of the tool's group does not reach it.
// It reads on its standard input, a pipe whose only writer is the tool, which
// file to remove, and acts when that pipe reports end of file: the kernel
// closes the tool's end however the tool ends. What stops it: a SIGKILL that
// reaches the helper too (the OOM killer or a service manager killing a whole
// control group), or a machine that stops.
#pragma once

#include <sys/types.h>

#include <string>

namespace kalvex::tool {

class Watchdog {
  public:
    Watchdog() = default;
    // Lets the helper go (it removes a file only if one is still watched) and
    // waits for it to end.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts the helper if it is not running. Raises ToolError(kExitOutput).
    void Start();
    // `path` is about to be created with O_EXCL: should the tool die before
    // Confirm(), the helper removes it only if it is an empty private file of
    // this user's. Raises ToolError(kExitOutput) if the helper has gone.
    void Announce(const std::string& path);
    // The announced path is this file: the helper removes the path only while
    // it still names this device and inode.
    void Confirm(dev_t device, ino_t inode);
    // Nothing is to be removed any more (the file was renamed or removed).
    void Release();

  private:
    void Send(char kind, const std::string& path, dev_t device, ino_t inode);

    int pipe_ = -1;
    pid_t pid_ = -1;
};

// Whether the program was started as the helper (Watchdog::Start starts it so).
bool IsWatchdogCall(int argc, char** argv);

// The helper's work; ends the process.
[[noreturn]] void RunWatchdog();

}  // namespace kalvex::tool
