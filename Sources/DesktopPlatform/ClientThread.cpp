#include "DesktopPlatform/ClientThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace fernlatch::platform {

namespace {

void wake(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(fd, &one, sizeof one);
}

}  // namespace

ClientThread::ClientThread() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ClientThread::~ClientThread() {
    stop();
    if (wake_ >= 0) ::close(wake_);
}

void ClientThread::start(std::function<void()> loop) {
    thread_ = std::thread(std::move(loop));
}

void ClientThread::post(std::function<void()> command) {
    {
        const std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    wake(wake_);
}

bool ClientThread::runCommands() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto ignored = ::read(wake_, &count, sizeof count);
    std::deque<std::function<void()>> due;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return false;
        due.swap(commands_);
    }
    for (auto& command : due) command();
    return true;
}

void ClientThread::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake(wake_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace fernlatch::platform
