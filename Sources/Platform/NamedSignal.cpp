#include "Platform/NamedSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/FileDescriptor.h"
#include "Platform/Log.h"

namespace fernlatch::platform {

namespace {

constexpr char signalPath[] = "/com/pellwick/fernlatch";
constexpr char signalInterface[] = "com.pellwick.fernlatch.Notify";
constexpr char signalMember[] = "Posted";
constexpr char signalSignature[] = "ss";

const Logger& log() {
    static const Logger logger("named-signal");
    return logger;
}

// sd-bus reports failures as negative errno values.
std::string reason(int negativeErrno) {
    return std::generic_category().message(-negativeErrno);
}

NamedSignalError noSessionBus(int negativeErrno) {
    return {NamedSignalErrorCase::noSessionBus, "no session bus: " + reason(negativeErrno)};
}

NamedSignalError subscribeFailed(int negativeErrno) {
    return {NamedSignalErrorCase::subscribeFailed, "cannot subscribe to the session bus: " + reason(negativeErrno)};
}

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct SlotReleaser {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotReleaser>;

// Returns 0 or a negative errno; `bus` is set only on success.
int openSessionBus(Bus& bus) {
    sd_bus* opened = nullptr;
    int result = sd_bus_open_user(&opened);
    if (result >= 0) bus.reset(opened);
    return result;
}

// Observers filter by name themselves: match-rule quoting is read differently by sd-bus and the bus
// daemon for names with quotes or backslashes, and Posted signals are too rare for the extra wake-ups to
// matter.
std::string matchRule() {
    return std::string("type='signal',path='") + signalPath + "',interface='" + signalInterface + "',member='" +
           signalMember + "'";
}

// Milliseconds until sd-bus's next deadline (an absolute CLOCK_MONOTONIC time), or -1 for none.
int pollTimeoutMs(std::uint64_t deadlineUs) {
    if (deadlineUs == std::numeric_limits<std::uint64_t>::max()) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    auto nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
    if (deadlineUs <= nowUs) return 0;
    std::uint64_t waitMs = (deadlineUs - nowUs + 999) / 1000;
    return static_cast<int>(std::min<std::uint64_t>(waitMs, std::numeric_limits<int>::max()));
}

}  // namespace

void postNamedSignal(std::string_view name, std::string_view object) {
    Bus bus;
    if (int result = openSessionBus(bus); result < 0) {
        log().debug("no session bus, " + std::string(name) + " not posted: " + reason(result));
        return;
    }
    const std::string nameText(name);
    const std::string objectText(object);
    int result = sd_bus_emit_signal(bus.get(), signalPath, signalInterface, signalMember, signalSignature,
                                    nameText.c_str(), objectText.c_str());
    if (result >= 0) result = sd_bus_flush(bus.get());
    if (result < 0) log().debug(nameText + " not posted: " + reason(result));
}

// Owned through a unique_ptr so that its address, which sd-bus holds as the match's user data, never moves.
// The bus and slot belong to the thread once it runs; the constructor and destructor touch them only
// before the thread starts and after it has been joined.
struct NamedSignalObserver::Listener {
    std::string name;
    Callback callback;
    Bus bus;
    Slot slot;
    FileDescriptor wake;  // written once to stop the thread
    std::thread thread;

    static int onSignal(sd_bus_message* message, void* userData, sd_bus_error*) {
        auto& self = *static_cast<Listener*>(userData);
        const char* name = nullptr;
        const char* object = nullptr;
        // Anyone on the bus may send a Posted of another shape; it is not ours to deliver.
        if (sd_bus_message_has_signature(message, signalSignature) <= 0 ||
            sd_bus_message_read(message, signalSignature, &name, &object) < 0 || self.name != name) {
            return 0;
        }
        // An exception must not unwind through sd-bus's C frames.
        try {
            self.callback(object);
        } catch (...) {
            log().error("an observer of " + self.name + " failed; the signal is dropped");
        }
        return 0;
    }

    void run() {
        for (;;) {
            int result = sd_bus_process(bus.get(), nullptr);
            if (result < 0) {
                log().error("session bus connection lost: " + reason(result));
                return;
            }
            if (result == 0 && !waitForBusOrStop()) return;
        }
    }

    // False when asked to stop or when waiting itself fails.
    bool waitForBusOrStop() {
        int events = sd_bus_get_events(bus.get());
        std::uint64_t deadlineUs = 0;
        int result = events < 0 ? events : sd_bus_get_timeout(bus.get(), &deadlineUs);
        if (result < 0) {
            log().error("session bus connection lost: " + reason(result));
            return false;
        }
        pollfd fds[] = {{sd_bus_get_fd(bus.get()), static_cast<short>(events), 0}, {wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, pollTimeoutMs(deadlineUs)) < 0 && errno != EINTR) {
            log().error("cannot wait for the session bus: " + reason(-errno));
            return false;
        }
        return (fds[1].revents & POLLIN) == 0;
    }
};

NamedSignalObserver::NamedSignalObserver(std::string name, Callback callback)
    : listener_(std::make_unique<Listener>()) {
    auto& listener = *listener_;
    listener.name = std::move(name);
    listener.callback = std::move(callback);
    if (int result = openSessionBus(listener.bus); result < 0) throw noSessionBus(result);
    // Synchronous: the bus has the rule before the constructor returns, so no later post is missed.
    sd_bus_slot* slot = nullptr;
    int result = sd_bus_add_match(listener.bus.get(), &slot, matchRule().c_str(), &Listener::onSignal, &listener);
    if (result < 0) throw subscribeFailed(result);
    listener.slot.reset(slot);
    listener.wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!listener.wake.isOpen()) throw subscribeFailed(-errno);
    try {
        listener.thread = std::thread([&listener] { listener.run(); });
    } catch (const std::system_error& error) {
        throw subscribeFailed(-error.code().value());
    }
}

NamedSignalObserver::~NamedSignalObserver() {
    // An eventfd write of 1 cannot fail short of a counter overflow, which one write per observer rules out.
    listener_->wake.writeAll(std::bit_cast<std::array<std::uint8_t, sizeof(std::uint64_t)>>(std::uint64_t{1}));
    listener_->thread.join();
}

}  // namespace fernlatch::platform
