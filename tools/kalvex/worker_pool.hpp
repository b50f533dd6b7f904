// SPDX-License-Identifier: MIT
// A fixed set of worker threads that run the tool's coding tasks, grouped in
// batches: the caller submits a batch's tasks, goes on reading and writing,
// and later waits for the batch, which rethrows the first exception one of
// its tasks raised. Tasks run in the order they were submitted; with one
// worker, one after another, so an RC4 stream may be carried across them.
#pragma once

#include <cstddef>
#include <string>

#ifndef _WIN32
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#endif

namespace kalvex::tool {

// The Windows build's compilers (MinGW with Win32 threads) have no
// std::thread: there the tool codes on one thread, whatever --threads says.
#ifndef _WIN32
#define KALVEX_TOOL_THREADS 1

class WorkerPool {
  public:
    class Batch {
        friend class WorkerPool;
        std::size_t pending_ = 0;
        std::exception_ptr error_;
    };

    // Starts `workers` threads (at least one). They take no signals: those
    // reach the main thread, as in a serial run.
    explicit WorkerPool(unsigned workers);
    // Drops the tasks not yet started and waits for the running ones, so
    // that no task outlives the buffers it codes (declared before the pool).
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(Batch& batch, std::function<void()> task);
    // Returns when every task of `batch` ran; rethrows the first exception.
    void Wait(Batch& batch);

  private:
    struct Task {
        Batch* batch;
        std::function<void()> run;
    };
    void Work();
    void Stop();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
#endif

// The default of --threads: KALVEX_THREADS when it is set (a positive
// number), else the CPUs this process may run on.
unsigned DefaultThreads();

// Parses a thread count (1 to 1024); raises ToolError(kExitUsage) naming
// `what` otherwise.
unsigned ParseThreads(const std::string& text, const std::string& what);

}  // namespace kalvex::tool
