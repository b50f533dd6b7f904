// SPDX-License-Identifier: MIT
#include "worker_pool.hpp"

#ifndef _WIN32
#include <sched.h>
#include <signal.h>
#endif

#include <cstdlib>
#include <string>

#include "errors.hpp"

namespace kalvex::tool {

#ifdef KALVEX_TOOL_THREADS
WorkerPool::WorkerPool(unsigned workers) {
#ifndef _WIN32
    // New threads inherit the signal mask: block everything while they start.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
#endif
    try {
        for (unsigned k = 0; k < (workers == 0 ? 1 : workers); ++k) {
            threads_.emplace_back([this] { Work(); });
        }
    } catch (...) {
#ifndef _WIN32
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
        Stop();
        throw;
    }
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

void WorkerPool::Submit(Batch& batch, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        ++batch.pending_;
        queue_.push_back({&batch, std::move(task)});
    }
    work_.notify_one();
}

void WorkerPool::Wait(Batch& batch) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return batch.pending_ == 0; });
    if (batch.error_) {
        std::exception_ptr error = batch.error_;
        batch.error_ = nullptr;
        std::rethrow_exception(error);
    }
}

void WorkerPool::Work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        std::exception_ptr error;
        try {
            task.run();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            if (error && !task.batch->error_) task.batch->error_ = error;
            --task.batch->pending_;
        }
        done_.notify_all();
    }
}

#endif

unsigned ParseThreads(const std::string& text, const std::string& what) {
    unsigned value = 0;
    bool ok = !text.empty() && text.size() <= 4;
    for (char c : text) {
        if (c < '0' || c > '9') ok = false;
        if (ok) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!ok || value == 0 || value > 1024) {
        throw ToolError(kExitUsage,
                        what + " takes a number of threads from 1 to 1024, not '" + text + "'");
    }
    return value;
}

unsigned DefaultThreads() {
    if (const char* text = std::getenv("KALVEX_THREADS"); text != nullptr && *text != '\0') {
        return ParseThreads(text, "KALVEX_THREADS");
    }
#if !defined(KALVEX_TOOL_THREADS)
    return 1;
#else
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    const unsigned cpus = std::thread::hardware_concurrency();
    return cpus == 0 ? 1 : cpus;
#endif
}

}  // namespace kalvex::tool
