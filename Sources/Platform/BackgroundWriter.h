// One thread of low priority that runs file jobs one at a time, in the order they were handed over.
//
//     BackgroundWriter writer;
//     writer.post([bytes = encoded] { writeQuietly(file, bytes); });
//     writer.waitUntilIdle();   // every job posted so far has finished
//
// A job carries copies of what it writes and touches no state of its poster; an exception it throws is
// swallowed. The destructor finishes the jobs already posted, then ends the thread. Any thread may post
// and wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace fernlatch::platform {

class BackgroundWriter {
public:
    BackgroundWriter();
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    void post(std::function<void()> job);

    // Returns once every job posted before the call has finished.
    void waitUntilIdle();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    std::uint64_t posted_ = 0;                // guarded by mutex_
    std::uint64_t finished_ = 0;              // guarded by mutex_
    bool stopping_ = false;                   // guarded by mutex_
    std::thread thread_;
};

}  // namespace fernlatch::platform
