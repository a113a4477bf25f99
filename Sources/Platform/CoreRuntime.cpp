#include "Platform/CoreRuntime.h"

#include <algorithm>

namespace fernlatch::platform {

namespace {

unsigned sharedThreads() {
    return std::min(4u, std::max(2u, std::thread::hardware_concurrency()));
}

}  // namespace

CoreRuntime& CoreRuntime::shared() {
    static CoreRuntime* const runtime = new CoreRuntime(sharedThreads());
    return *runtime;
}

asio::thread_pool& CoreRuntime::workers() {
    static asio::thread_pool* const pool = new asio::thread_pool(sharedThreads());
    return *pool;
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
