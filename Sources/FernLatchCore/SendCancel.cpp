/*
 * Carries out a SendCancel. cancel() marks it cancelled once, keeps the grace and runs the stops
 * registered so far. onCancel() files a stop under a fresh id, or runs it at once when the cancel
 * already came. A Registration erases its stop by that id when it goes, reaching the owner through
 * a weak pointer so that an owner already gone is skipped.
 */
#include "FernLatchCore/SendCancel.h"

#include <utility>

namespace fernlatch {

SendCancel::Registration::~Registration() {
    release();
}

SendCancel::Registration::Registration(Registration&& other) noexcept
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}

SendCancel::Registration& SendCancel::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::move(other.owner_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void SendCancel::Registration::release() noexcept {
    // Id 0 marks an empty or moved-from Registration; real ids start at 1.
    if (id_ == 0) return;
    if (const auto owner = owner_.lock()) {
        const std::lock_guard guard(owner->lock_);
        owner->stops_.erase(id_);
    }
    id_ = 0;
}

void SendCancel::cancel(std::chrono::duration<double> grace) {
    std::map<std::uint64_t, std::function<void()>> stops;
    {
        const std::lock_guard guard(lock_);
        // Checked under lock_, so a concurrent onCancel either registers before the swap or sees
        // the cancel; a second cancel changes neither grace nor stops.
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        grace_ = grace;
        stops.swap(stops_);
    }
    // Run after the lock is dropped, since a stop may reach a Registration whose release takes
    // lock_.
    for (auto& [id, stop] : stops) stop();
}

std::chrono::duration<double> SendCancel::grace() const {
    const std::lock_guard guard(lock_);
    return grace_;
}

SendCancel::Registration SendCancel::onCancel(std::function<void()> stop) {
    {
        const std::lock_guard guard(lock_);
        if (!cancelled()) {
            const std::uint64_t id = nextId_++;
            stops_.emplace(id, std::move(stop));
            return Registration(weak_from_this(), id);
        }
    }
    // Runs outside the lock; the empty Registration returned has nothing to release.
    stop();
    return {};
}

void detail::cancelWaits(asio::cancellation_signal& signal) {
    signal.emit(asio::cancellation_type::terminal);
}

}  // namespace fernlatch
