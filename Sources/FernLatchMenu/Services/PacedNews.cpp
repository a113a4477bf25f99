#include "FernLatchMenu/Services/PacedNews.h"

#include <utility>

namespace fernlatch::menu {

PacedNews::PacedNews(platform::Clock& clock, QObject* context, std::function<void()> tell)
    : clock_(clock), context_(context), tell_(std::move(tell)) {}

void PacedNews::changed() {
    waiting_ = true;
    if (!toldAt_ || clock_.now() >= *toldAt_ + spacing) return tellNow();
    wait();
}

void PacedNews::flush() {
    if (waiting_) tellNow();
}

void PacedNews::tellNow() {
    waiting_ = false;
    toldAt_ = clock_.now();
    tell_();
}

void PacedNews::wait() {
    if (timerSet_) return;
    timerSet_ = true;
    // A timer cannot be taken back: one set before a telling that came early waits again for the rest.
    clock_.after(std::chrono::ceil<platform::Clock::Duration>(*toldAt_ + spacing - clock_.now()), context_, [this] {
        timerSet_ = false;
        if (!waiting_) return;
        if (clock_.now() >= *toldAt_ + spacing) return tellNow();
        wait();
    });
}

}  // namespace fernlatch::menu
