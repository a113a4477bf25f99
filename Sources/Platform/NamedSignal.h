// Named signals between the processes of one user: a name, an optional object text, nothing more.
//
//     postNamedSignal("com.pellwick.fernlatch.share-pending");            // fire and forget
//
//     NamedSignalObserver observer("com.pellwick.fernlatch.share-pending",
//                                  [](const std::string& object) { ... });  // runs on the observer's thread
//
// A signal travels on the user's D-Bus session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus;
// never the system bus) as `Posted(s name, s object)` from path "/com/pellwick/fernlatch", interface
// "com.pellwick.fernlatch.Notify". It reaches every observer of its name that is listening when it is
// posted and nobody else; nothing is stored for later observers, and the poster learns nothing either way.
//
// Posting never fails: without a session bus the signal is simply not sent (a debug log line says why).
// An observer, in contrast, throws NamedSignalError from its constructor when it cannot listen, so a
// caller that has an observer object knows it is subscribed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Error.h"

namespace fernlatch::platform {

enum class NamedSignalErrorCase {
    noSessionBus,     // the session bus cannot be reached
    subscribeFailed,  // the bus refused the subscription, or the observer's thread could not be set up
};

class NamedSignalError : public CaseError<NamedSignalErrorCase> {
public:
    using CaseError::CaseError;
};

// Sends `name` with `object` (empty when not given) and waits until the bus has taken it.
void postNamedSignal(std::string_view name, std::string_view object = {});

// Listens for one name on a connection of its own, served by a thread of its own.
//
// The callback gets each signal's object text, one call at a time, on the observer's thread; an exception
// it throws is logged and the signal dropped. Once the constructor has returned, every later post of the
// name is seen. The destructor stops the thread and waits for a running callback to finish, so it must
// not be called from the callback. If the bus goes away the observer logs it and stays silent from then on.
class NamedSignalObserver {
public:
    using Callback = std::function<void(const std::string& object)>;

    // Throws NamedSignalError.
    NamedSignalObserver(std::string name, Callback callback);
    ~NamedSignalObserver();

    NamedSignalObserver(const NamedSignalObserver&) = delete;
    NamedSignalObserver& operator=(const NamedSignalObserver&) = delete;

private:
    struct Listener;
    std::unique_ptr<Listener> listener_;
};

}  // namespace fernlatch::platform
