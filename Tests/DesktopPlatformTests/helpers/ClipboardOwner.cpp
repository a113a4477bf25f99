// Another program that owns the clipboard (or the primary selection) as real programs do, for the clipboard
// tests and the clipboard bench: on Wayland through a data-control source, on X as the selection's owner.
//
//     ClipboardOwner --wayland|--x11 [--primary] [--hang | --late MS | --image] [--changes N [--every MS]] TEXT
//
// It takes the selection with TEXT, offered as UTF-8 text (--image: as image/png alone, a few bytes of it),
// and with --changes takes it N times over, TEXT followed by " 1" to " N", --every MS apart (at once
// without). Then it prints "owned" and holds the selection until it is ended. Asked for what it holds, it
// hands it over at once, or with --late MS later, or with --hang never: the paste's pipe stays open, the
// X request unanswered. Exit status 2 for a wrong command line, 3 when the display cannot be reached.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set by --late and --hang; now is the default, and a later flag overrides an earlier one.
enum class Answer { now, late, never };

// The parsed command line. changes 0 means a single take of TEXT as given, and every is the pause
// after each take, the single one included.
struct Options {
    bool wayland = false;
    bool primary = false;
    Answer answer = Answer::now;
    std::chrono::milliseconds lateBy{0};
    bool image = false;
    int changes = 0;
    std::chrono::milliseconds every{0};
    std::string text;
};

constexpr std::string_view imageType = "image/png";
// Sent in place of TEXT for every change whenever --image is given.
const std::string imageBytes("\x89PNG\r\n\x1a\n-not-a-real-image-", 26);

// The text of the change `number` (0 for a single take).
std::string textOf(const Options& options, int number) {
    // Example: TEXT "hi" with --changes 2 gives "hi 1", then "hi 2"; without --changes only number
    // 0 is used, which gives "hi".
    if (options.image) return imageBytes;
    return number == 0 ? options.text : options.text + " " + std::to_string(number);
}

// Answers that wait for their time: on Wayland a pipe to write, on X a request to answer.
struct Due {
    // runDue calls answer on its first pass at or after this time.
    Clock::time_point at;
    std::function<void()> answer;
};

// The poll timeout in milliseconds, up to the earliest of `until` and every due answer. It is
// rounded up so the poll does not wake just before that time (a first due 1.2 ms away gives 2) and
// is never below 0. It is -1, waiting forever, only when nothing is due and until is
// time_point::max().
int pollTimeout(const std::vector<Due>& due, Clock::time_point until) {
    Clock::time_point first = until;
    for (const Due& each : due) first = std::min(first, each.at);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
    return until == Clock::time_point::max() && due.empty() ? -1 : static_cast<int>(std::max<std::int64_t>(0, left));
}

// Runs every answer whose time has come and keeps the others, in their order, for a later pass.
void runDue(std::vector<Due>& due) {
    const auto now = Clock::now();
    std::vector<Due> later;
    for (Due& each : due) {
        if (each.at <= now) {
            each.answer();
        } else {
            later.push_back(std::move(each));
        }
    }
    due = std::move(later);
}

// Writes all of data to the paste's pipe, then closes it, which ends the paste for the reader.
// Blocking mode is set first, so a full pipe waits instead of failing. A failed write, such as one
// to a reader that has gone (SIGPIPE is ignored in main), stops early.
void writeAll(int fd, const std::string& data) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (std::size_t written = 0; written < data.size();) {
        const ssize_t put = ::write(fd, data.data() + written, data.size() - written);
        if (put <= 0) break;
        written += static_cast<std::size_t>(put);
    }
    ::close(fd);
}

// --- Wayland ---

struct WaylandOwner {
    explicit WaylandOwner(const Options& given) : options(given) {}

    const Options& options;
    wl_display* display = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    std::vector<Due> due;
    std::vector<int> held;  // the pipes of pastes never answered

    // The state handed to a source's listener: the owner, for its options and queues, and the text
    // fixed when the source was made, so a later change does not alter what an older source sends.
    struct Source {
        WaylandOwner* owner;
        std::string data;
    };

    // Makes a source with the text of change `number`, offers its types and sets it as the
    // clipboard or primary selection. The source and its Source live until the cancelled event
    // arrives.
    void offer(int number) {
        // A single static listener serves every source; the per-source state comes through the
        // data pointer.
        static const zwlr_data_control_source_v1_listener listener{
            .send =
                [](void* data, zwlr_data_control_source_v1*, const char*, std::int32_t fd) {
                    auto& source = *static_cast<Source*>(data);
                    WaylandOwner& owner = *source.owner;
                    switch (owner.options.answer) {
                    case Answer::now:
                        return writeAll(fd, source.data);
                    case Answer::late:
                        owner.due.push_back(
                            {Clock::now() + owner.options.lateBy, [fd, text = source.data] { writeAll(fd, text); }});
                        return;
                    case Answer::never:
                        // The fd is kept open and never written, so the reader waits for data that
                        // does not come.
                        owner.held.push_back(fd);
                        return;
                    }
                },
            .cancelled =
                [](void* data, zwlr_data_control_source_v1* source) {
                    // Frees the Source allocated in offer, then the proxy.
                    delete static_cast<Source*>(data);
                    zwlr_data_control_source_v1_destroy(source);
                }};
        zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager);
        zwlr_data_control_source_v1_add_listener(source, &listener, new Source{this, textOf(options, number)});
        if (options.image) {
            zwlr_data_control_source_v1_offer(source, std::string(imageType).c_str());
        } else {
            for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"}) {
                zwlr_data_control_source_v1_offer(source, type);
            }
        }
        if (options.primary) {
            zwlr_data_control_device_v1_set_primary_selection(device, source);
        } else {
            zwlr_data_control_device_v1_set_selection(device, source);
        }
    }

    // Serves the connection until `until`; events already read (during a round trip) first.
    void serve(Clock::time_point until) {
        for (;;) {
            // Events already read off the socket by a round trip would not wake poll, so they are
            // handled before sleeping.
            wl_display_dispatch_pending(display);
            runDue(due);
            if (Clock::now() >= until) return;
            // Requests queued by listeners are sent before sleeping, or the compositor would not
            // see them until the next flush.
            wl_display_flush(display);
            pollfd polled{wl_display_get_fd(display), POLLIN, 0};
            // A poll timeout or error skips dispatch. A failed dispatch means the connection is
            // lost, which ends the program with status 3, as an unreachable display does.
            if (::poll(&polled, 1, pollTimeout(due, until)) > 0 && wl_display_dispatch(display) < 0) std::exit(3);
        }
    }

    int run() {
        // nullptr connects to the display named in the environment.
        display = wl_display_connect(nullptr);
        if (display == nullptr) return 3;
        static const wl_registry_listener registryListener{
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
                auto& owner = *static_cast<WaylandOwner*>(data);
                // The manager is bound at version 2 at most, and only the first seat announced is
                // used.
                if (std::string_view(interface) == zwlr_data_control_manager_v1_interface.name) {
                    owner.manager = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
                        registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2U)));
                } else if (std::string_view(interface) == wl_seat_interface.name && owner.seat == nullptr) {
                    owner.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                }
            },
            [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry_add_listener(wl_display_get_registry(display), &registryListener, this);
        // The round trip makes sure the globals are announced and bound before they are checked.
        wl_display_roundtrip(display);
        if (manager == nullptr || seat == nullptr) return 3;
        device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
        // What others offer is of no interest here.
        static const zwlr_data_control_device_v1_listener deviceListener{
            .data_offer = [](void*, zwlr_data_control_device_v1*,
                             zwlr_data_control_offer_v1* offer) { zwlr_data_control_offer_v1_destroy(offer); },
            .selection = [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
            .finished = [](void*, zwlr_data_control_device_v1*) { std::exit(3); },
            .primary_selection = [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}};
        // A finished event means the device is gone, and the program exits with status 3.
        zwlr_data_control_device_v1_add_listener(device, &deviceListener, nullptr);
        // Each take is followed by a round trip, so the compositor has processed the new selection
        // before the pause and before "owned" is printed.
        for (int number = options.changes == 0 ? 0 : 1; number <= options.changes; ++number) {
            offer(number);
            wl_display_roundtrip(display);
            serve(Clock::now() + options.every);
        }
        // Printed only after every take and flushed at once, because a piped stdout is buffered.
        std::printf("owned\n");
        std::fflush(stdout);
        // With no end time serve never returns by time; only std::exit or a signal ends the
        // program.
        serve(Clock::time_point::max());
        return 0;
    }
};

// --- X ---

struct X11Owner {
    explicit X11Owner(const Options& given) : options(given) {}

    const Options& options;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_NONE;
    // Replaced by CLIPBOARD in run unless --primary is given.
    xcb_atom_t selection = XCB_ATOM_PRIMARY;
    xcb_atom_t targets = XCB_NONE;
    std::vector<xcb_atom_t> served;  // the targets it answers with its data
    // The text of the latest take; requests answered now get this, and late ones get the copy
    // taken when they arrived.
    std::string data;
    std::vector<Due> due;

    // Interns the name, creating it if needed, and blocks for the reply; returns XCB_NONE when no
    // reply comes.
    xcb_atom_t atom(std::string_view name) {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t interned = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return interned;
    }

    // Answers a request. TARGETS gets TARGETS followed by the served atoms, a served target gets
    // `held` as 8-bit data of that type, and any other target is refused with property None. A
    // requestor that names no property is answered in the target's name, as ICCCM allows for old
    // clients.
    void answer(const xcb_selection_request_event_t& request, const std::string& held) {
        xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        if (request.target == targets) {
            std::vector<xcb_atom_t> offered{targets};
            offered.insert(offered.end(), served.begin(), served.end());
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(offered.size()), offered.data());
        } else if (std::find(served.begin(), served.end(), request.target) != served.end()) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<std::uint32_t>(held.size()), held.data());
        } else {
            property = XCB_NONE;
        }
        // The SelectionNotify goes to the requestor window; with an empty event mask it reaches
        // the client that created that window.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection);
    }

    // Serves the connection until `until`; events already read (during a round trip) first.
    void serve(Clock::time_point until) {
        for (;;) {
            // Drains every queued event before sleeping, including those read during a round trip.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                // The mask clears the bit that marks events sent with SendEvent.
                if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                    // The request is copied because the event is freed below and a late answer
                    // keeps its copy.
                    const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                    switch (options.answer) {
                    case Answer::now:
                        answer(request, data);
                        break;
                    case Answer::late:
                        due.push_back(
                            {Clock::now() + options.lateBy, [this, request, held = data] { answer(request, held); }});
                        break;
                    // The request is left unanswered, so the requestor waits until its own
                    // timeout.
                    case Answer::never:
                        break;
                    }
                }
                std::free(event);
            }
            // A broken connection ends the program with status 3.
            if (xcb_connection_has_error(connection) != 0) std::exit(3);
            runDue(due);
            if (Clock::now() >= until) return;
            xcb_flush(connection);
            pollfd polled{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&polled, 1, pollTimeout(due, until));
        }
    }

    int run() {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) != 0) return 3;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        // A 1×1 input-only window, never mapped, that exists only to own the selection and receive
        // its requests.
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (!options.primary) selection = atom("CLIPBOARD");
        targets = atom("TARGETS");
        if (options.image) {
            served = {atom(imageType)};
        } else {
            served = {atom("UTF8_STRING"), atom("text/plain;charset=utf-8")};
        }
        for (int number = options.changes == 0 ? 0 : 1; number <= options.changes; ++number) {
            data = textOf(options, number);
            // data is updated before ownership is taken again, so every request after this take
            // gets the new text.
            xcb_set_selection_owner(connection, window, selection, XCB_CURRENT_TIME);
            serve(Clock::now() + options.every);
        }
        // This reply can only come after the server has processed the set-owner requests, so
        // ownership is in place before "owned" is printed.
        std::free(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
        std::printf("owned\n");
        std::fflush(stdout);
        serve(Clock::time_point::max());
        return 0;
    }
};

}  // namespace

// Flags are read in order. A flag that needs a value but comes last, an unknown flag or a second
// TEXT exits with status 2, as does a command line without --wayland or --x11. A value that is not
// a number reads as 0.
int main(int argc, char** argv) {
    // A reader that went away before the text was written ends that paste, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    bool displayChosen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--wayland" || argument == "--x11") {
            options.wayland = argument == "--wayland";
            displayChosen = true;
        } else if (argument == "--primary") {
            options.primary = true;
        } else if (argument == "--hang") {
            options.answer = Answer::never;
        } else if (argument == "--late" && hasValue) {
            options.answer = Answer::late;
            options.lateBy = std::chrono::milliseconds(std::atoi(argv[++i]));
        } else if (argument == "--image") {
            options.image = true;
        } else if (argument == "--changes" && hasValue) {
            options.changes = std::atoi(argv[++i]);
        } else if (argument == "--every" && hasValue) {
            options.every = std::chrono::milliseconds(std::atoi(argv[++i]));
        } else if (!argument.starts_with("--") && options.text.empty()) {
            options.text = argument;
        } else {
            std::fprintf(stderr, "ClipboardOwner: %s?\n", argv[i]);
            return 2;
        }
    }
    if (!displayChosen) return 2;
    if (options.wayland) return WaylandOwner(options).run();
    return X11Owner(options).run();
}
