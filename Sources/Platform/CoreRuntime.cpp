#include "Platform/CoreRuntime.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Platform/Net/HttpClient.h"

namespace fernlatch::platform {

namespace {

// One thread: a connection's crypto is short (a handshake's, or a chunk's when its worker does not take
// it), and blocking steps run on the workers, never here. A second thread made the engine's handlers hop
// between threads and wake each other at every step of a connection, which cost a small received file
// more processor time than its handshake; more made a transfer's handlers hop at every read and write.
constexpr unsigned sharedThreads = 1;

}  // namespace

CoreRuntime& CoreRuntime::shared() {
    static CoreRuntime* const runtime = new CoreRuntime(sharedThreads);
    return *runtime;
}

WorkerPool& CoreRuntime::workers() {
    static WorkerPool* const pool = new WorkerPool;
    return *pool;
}

bool CoreRuntime::shutDownShared() {
    CoreRuntime& runtime = shared();
    runtime.keepRunning_.reset();
    runtime.context_.stop();
    for (auto& thread : runtime.threads_) thread.join();
    runtime.threads_.clear();
    const bool workersEnded = workers().shutDown(workerPatience);
    // The context lives on, so its web requests (a push wake) would run on, each on a thread of its own.
    endHttpRequests(runtime.context_);
    return workersEnded;
}

void CoreRuntime::endProcessNow(int code) {
    std::fflush(nullptr);
    ::close_range(STDERR_FILENO + 1, UINT_MAX, 0);
    std::_Exit(code);
}

CoreRuntime::CoreRuntime(unsigned threads)
    : context_(static_cast<int>(threads)), keepRunning_(asio::make_work_guard(context_)) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { context_.run(); });
    }
}

CoreRuntime::~CoreRuntime() {
    keepRunning_.reset();
    context_.stop();
    for (auto& thread : threads_) {
        thread.join();
    }
}

}  // namespace fernlatch::platform
