#include "Platform/CoreRuntime.h"

#include <algorithm>

namespace fernlatch::platform {

CoreRuntime& CoreRuntime::shared() {
    static CoreRuntime* const runtime =
        new CoreRuntime(std::min(4u, std::max(2u, std::thread::hardware_concurrency())));
    return *runtime;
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
