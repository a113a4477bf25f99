#include "DesktopPlatform/X11SelectionClient.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "DesktopPlatform/ClientThread.h"
#include "DesktopPlatform/FollowedSelections.h"

namespace fernlatch::platform {

namespace {

using Clock = std::chrono::steady_clock;

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> owned(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

// Each change is read through the next of these properties of the client's window, so that the late
// answer of an owner whose change was abandoned lands beside the current one.
constexpr std::size_t propertiesPerSelection = 4;

// The targets that name no content but a way of asking, left out of the types published.
constexpr std::array<std::string_view, 7> metaTargets{"TARGETS", "MULTIPLE",         "TIMESTAMP",      "SAVE_TARGETS",
                                                      "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY"};

// The text targets the client reads, the first one on offer taken, and serves (all but STRING, which is
// Latin-1).
constexpr std::array<std::string_view, 4> textTargets{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain",
                                                      "STRING"};
constexpr std::size_t servedTextTargets = 3;

void appendLatin1(std::string& utf8, std::string_view latin1) {
    for (const char byte : latin1) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x80) {
            utf8 += byte;
        } else {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
}

}  // namespace

class X11SelectionClient::Connection {
public:
    Connection(xcb_connection_t* connection, std::uint8_t xfixesEvent, Settings settings, Toolkit toolkit)
        : connection_(connection), xfixesEvent_(xfixesEvent), settings_(std::move(settings)),
          toolkit_(std::move(toolkit)), held_(settings_.onChange) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};  // override-redirect, events
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        atoms_ = internAtoms();
        slots_[0].atom = atom("CLIPBOARD");
        slots_[1].atom = XCB_ATOM_PRIMARY;
        for (std::size_t i = 0; i < propertiesPerSelection; ++i) {
            slots_[0].properties[i] = atom("FERNLATCH_CLIPBOARD_" + std::to_string(i));
            slots_[1].properties[i] = atom("FERNLATCH_PRIMARY_" + std::to_string(i));
        }
        maxRequestBytes_ = static_cast<std::size_t>(xcb_get_maximum_request_length(connection_)) * 4;
        std::array<xcb_get_selection_owner_cookie_t, 2> owners{};
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            xcb_xfixes_select_selection_input(connection_, window_, slots_[i].atom,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            owners[i] = xcb_get_selection_owner(connection_, slots_[i].atom);
        }
        // The owners found now count as found at start, and their reads start.
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            auto reply = owned(xcb_get_selection_owner_reply(connection_, owners[i], nullptr));
            begin(slots_[i], reply ? reply->owner : XCB_NONE, XCB_CURRENT_TIME, 0);
        }
        xcb_flush(connection_);
        thread_.start([this] { loop(); });
    }

    ~Connection() {
        thread_.stop();
        xcb_disconnect(connection_);
    }

    std::array<SelectionContent, 2> take() { return held_.take(); }

    void write(std::string text, std::function<void(bool placed)> placed) {
        thread_.post([this, text = std::move(text), placed = std::move(placed)]() mutable {
            if (dead_) return placed(false);
            Slot& clipboard = slots_[0];
            clipboard.own = std::move(text);
            xcb_set_selection_owner(connection_, window_, clipboard.atom, XCB_CURRENT_TIME);
            auto reply = owned(xcb_get_selection_owner_reply(
                connection_, xcb_get_selection_owner(connection_, clipboard.atom), nullptr));
            const bool took = reply && reply->owner == window_;
            if (!took) clipboard.own.reset();
            // The change of owner the reply came after is published before the answer is told.
            handleEvents();
            placed(took);
        });
    }

    void sync(std::function<void()> known) {
        thread_.post([this, known = std::move(known)] {
            if (!dead_) {
                std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
                handleEvents();
            }
            known();
        });
    }

    void tellHeldHere(Selection selection, std::uint64_t order, SelectionContent content) {
        thread_.post([this, selection, order, content = std::move(content)]() mutable {
            Slot& slot = slots_[static_cast<std::size_t>(selection)];
            if (slot.step != Step::local || slot.arriving.order != order) return;
            content.order = order;
            slot.arriving = std::move(content);
            slot.step = Step::idle;
            held_.publish(selection, slot.arriving);
        });
    }

private:
    enum class Step { idle, local, targets, text, incremental, hint, draining };

    struct Slot {
        xcb_atom_t atom = XCB_NONE;
        std::array<xcb_atom_t, propertiesPerSelection> properties{};
        std::size_t nextProperty = 0;
        xcb_atom_t property = XCB_NONE;  // of the read under way
        Step step = Step::idle;
        xcb_timestamp_t requestTime = XCB_CURRENT_TIME;
        xcb_atom_t textTarget = XCB_NONE;
        bool hintOffered = false;
        Clock::time_point deadline;
        SelectionContent arriving;
        std::optional<std::string> own;  // the text served while the client's window owns it
    };

    xcb_atom_t atom(const std::string& name) const { return atoms_.at(name); }

    std::map<std::string, xcb_atom_t> internAtoms() {
        std::vector<std::string> names{"CLIPBOARD", "TARGETS", "INCR", "ATOM", SelectionContent::passwordHintType};
        names.insert(names.end(), textTargets.begin(), textTargets.end());
        for (const char* prefix : {"FERNLATCH_CLIPBOARD_", "FERNLATCH_PRIMARY_"}) {
            for (std::size_t i = 0; i < propertiesPerSelection; ++i) names.push_back(prefix + std::to_string(i));
        }
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const std::string& name : names) {
            cookies.push_back(xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
        }
        std::map<std::string, xcb_atom_t> interned;
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto reply = owned(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
            interned[names[i]] = reply ? reply->atom : XCB_NONE;
            if (reply) names_[reply->atom] = names[i];
        }
        return interned;
    }

    Slot* slotOf(xcb_atom_t selection) {
        for (Slot& slot : slots_) {
            if (slot.atom == selection) return &slot;
        }
        return nullptr;
    }

    Selection which(const Slot& slot) const { return &slot == &slots_[0] ? Selection::clipboard : Selection::primary; }

    bool local(xcb_window_t owner) const {
        const Resources& toolkits = toolkit_.resources;
        return toolkits.mask != 0 && (owner & ~toolkits.mask) == toolkits.base;
    }

    void publish(Slot& slot, SelectionContent::State state) {
        slot.step = Step::idle;
        slot.arriving.state = state;
        held_.publish(which(slot), slot.arriving);
    }

    // A new owner (or none): what it holds is read anew, and the read under way is abandoned.
    void begin(Slot& slot, xcb_window_t owner, xcb_timestamp_t time, std::uint64_t order) {
        slot.arriving = {SelectionContent::State::reading, {}, {}, {}, order};
        slot.step = Step::idle;
        slot.deadline = Clock::now() + settings_.handOverWait;
        if (owner == XCB_NONE) return publish(slot, SelectionContent::State::none);
        if (owner == window_) {
            if (!slot.own) return publish(slot, SelectionContent::State::none);
            slot.arriving.text = *slot.own;
            slot.arriving.types.assign(textTargets.begin(), textTargets.begin() + servedTextTargets);
            return publish(slot, SelectionContent::State::held);
        }
        held_.publish(which(slot), slot.arriving);
        if (local(owner)) {
            slot.step = Step::local;
            if (toolkit_.heldHere) toolkit_.heldHere(which(slot), order);
            return;
        }
        slot.requestTime = time;
        slot.property = slot.properties[slot.nextProperty++ % propertiesPerSelection];
        ask(slot, Step::targets, atom("TARGETS"));
    }

    void ask(Slot& slot, Step step, xcb_atom_t target) {
        slot.step = step;
        xcb_convert_selection(connection_, window_, slot.atom, target, slot.property, slot.requestTime);
    }

    xcb_atom_t expectedTarget(const Slot& slot) const {
        switch (slot.step) {
        case Step::targets:
            return atom("TARGETS");
        case Step::text:
            return slot.textTarget;
        case Step::hint:
            return atom(SelectionContent::passwordHintType);
        default:
            return XCB_NONE;
        }
    }

    // At most `room` bytes of the property of the read under way, which is deleted: the owner of an
    // incremental transfer takes that as the call for its next piece.
    Owned<xcb_get_property_reply_t> takeProperty(const Slot& slot, std::size_t room) {
        const auto words = static_cast<std::uint32_t>(std::min<std::size_t>(room / 4 + 1, maxRequestBytes_ / 4));
        auto reply = owned(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 1, window_, slot.property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
            nullptr));
        // The server deletes it only when it was read to its end.
        if (reply && reply->bytes_after > 0) xcb_delete_property(connection_, window_, slot.property);
        return reply;
    }

    // The value's bytes (xcb counts its length in bytes, whatever its format).
    std::string_view valueOf(xcb_get_property_reply_t* reply) {
        return {static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(reply))};
    }

    // Appends at most the room left of `value` to the text; true once the text is full.
    bool appendText(Slot& slot, std::string_view value, bool moreOnServer) {
        std::string& text = slot.arriving.text;
        if (slot.textTarget == atom("STRING")) {
            appendLatin1(text, value);
        } else {
            text.append(value);
        }
        if (text.size() >= settings_.readLimit) text.resize(settings_.readLimit);
        return text.size() == settings_.readLimit || moreOnServer;
    }

    void converted(const xcb_selection_notify_event_t& event) {
        Slot* slot = slotOf(event.selection);
        if (slot == nullptr || event.requestor != window_ || event.time != slot->requestTime ||
            event.target != expectedTarget(*slot) || expectedTarget(*slot) == XCB_NONE) {
            return;
        }
        if (event.property == XCB_NONE) return refused(*slot);
        if (event.property != slot->property) return;
        auto reply = takeProperty(*slot, slot->step == Step::text ? settings_.readLimit : maxRequestBytes_);
        if (!reply) return publish(*slot, SelectionContent::State::none);
        switch (slot->step) {
        case Step::targets:
            return targetsArrived(*slot, reply.get());
        case Step::text:
            if (reply->type == atom("INCR")) {
                // The owner sends it in pieces, each once the last one is taken (deleted above).
                slot->step = Step::incremental;
                return;
            }
            if (appendText(*slot, valueOf(reply.get()), reply->bytes_after > 0)) {
                return publish(*slot, SelectionContent::State::held);
            }
            return textArrived(*slot);
        case Step::hint:
            slot->arriving.passwordHint = std::string(valueOf(reply.get()));
            return publish(*slot, SelectionContent::State::held);
        default:
            return;
        }
    }

    // The owner would not convert: without targets it offers nothing known, without its text it did not
    // hand the text over, and without the hint the text stands unmarked.
    void refused(Slot& slot) {
        switch (slot.step) {
        case Step::targets:
            return publish(slot, SelectionContent::State::none);
        case Step::text:
            return publish(slot, SelectionContent::State::notHandedOver);
        default:
            return publish(slot, SelectionContent::State::held);
        }
    }

    void targetsArrived(Slot& slot, xcb_get_property_reply_t* reply) {
        const auto* offered = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const bool atoms = reply->type == XCB_ATOM_ATOM && reply->format == 32;
        const std::vector<xcb_atom_t> targets(offered,
                                              offered + (atoms ? valueOf(reply).size() / sizeof(xcb_atom_t) : 0));
        std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
        for (const xcb_atom_t target : targets) {
            if (!names_.contains(target)) asked.emplace_back(target, xcb_get_atom_name(connection_, target));
        }
        for (auto& [target, cookie] : asked) {
            auto name = owned(xcb_get_atom_name_reply(connection_, cookie, nullptr));
            if (name) {
                names_[target] = std::string(xcb_get_atom_name_name(name.get()),
                                             static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
            }
        }
        slot.textTarget = XCB_NONE;
        slot.hintOffered = false;
        for (const xcb_atom_t target : targets) {
            const auto found = names_.find(target);
            if (found == names_.end() || std::ranges::find(metaTargets, found->second) != metaTargets.end()) continue;
            slot.arriving.types.push_back(found->second);
            if (found->second == SelectionContent::passwordHintType) slot.hintOffered = true;
        }
        for (const std::string_view name : textTargets) {
            if (std::ranges::find(slot.arriving.types, name) != slot.arriving.types.end()) {
                slot.textTarget = atom(std::string(name));
                break;
            }
        }
        if (slot.textTarget == XCB_NONE) return publish(slot, SelectionContent::State::none);
        ask(slot, Step::text, slot.textTarget);
    }

    void textArrived(Slot& slot) {
        if (slot.hintOffered) return ask(slot, Step::hint, atom(SelectionContent::passwordHintType));
        publish(slot, SelectionContent::State::held);
    }

    // A piece of an incremental transfer: the owner wrote the property again.
    void pieceArrived(const xcb_property_notify_event_t& event) {
        if (event.window != window_ || event.state != XCB_PROPERTY_NEW_VALUE) return;
        for (Slot& slot : slots_) {
            if (slot.property != event.atom || (slot.step != Step::incremental && slot.step != Step::draining))
                continue;
            const bool draining = slot.step == Step::draining;
            auto reply = takeProperty(slot, maxRequestBytes_);
            const bool last = !reply || xcb_get_property_value_length(reply.get()) == 0;
            if (draining) {
                if (last) slot.step = Step::idle;
            } else if (last) {
                textArrived(slot);
            } else if (appendText(slot, valueOf(reply.get()), false)) {
                // Full: the rest is taken and dropped, so the owner ends its transfer; the text as it is now
                // is the content.
                publish(slot, SelectionContent::State::held);
                slot.step = Step::draining;
            }
        }
    }

    void serve(const xcb_selection_request_event_t& request) {
        Slot* slot = slotOf(request.selection);
        xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        const auto served =
            std::ranges::find_if(textTargets.begin(), textTargets.begin() + servedTextTargets,
                                 [&](std::string_view name) { return atom(std::string(name)) == request.target; });
        if (slot == nullptr || !slot->own || request.owner != window_) {
            property = XCB_NONE;
        } else if (request.target == atom("TARGETS")) {
            std::vector<xcb_atom_t> targets{atom("TARGETS")};
            for (std::size_t i = 0; i < servedTextTargets; ++i) targets.push_back(atom(std::string(textTargets[i])));
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(targets.size()), targets.data());
        } else if (served != textTargets.begin() + servedTextTargets && slot->own->size() + 64 < maxRequestBytes_) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<std::uint32_t>(slot->own->size()), slot->own->data());
        } else {
            property = XCB_NONE;
        }
        xcb_selection_notify_event_t answer{};
        answer.response_type = XCB_SELECTION_NOTIFY;
        answer.time = request.time;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.property = property;
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&answer));
    }

    void handle(const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7F;
        if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto& changed = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
            if (Slot* slot = slotOf(changed.selection))
                begin(*slot, changed.owner, changed.selection_timestamp, ++changes_);
            return;
        }
        switch (type) {
        case XCB_SELECTION_NOTIFY:
            return converted(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
        case XCB_PROPERTY_NOTIFY:
            return pieceArrived(reinterpret_cast<const xcb_property_notify_event_t&>(event));
        case XCB_SELECTION_REQUEST:
            return serve(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        case XCB_SELECTION_CLEAR:
            if (Slot* slot = slotOf(reinterpret_cast<const xcb_selection_clear_event_t&>(event).selection)) {
                slot->own.reset();
            }
            return;
        default:
            return;  // errors of requests about windows that went away, among others
        }
    }

    void handleEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            handle(*event);
            std::free(event);
        }
    }

    void expireReads(Clock::time_point now) {
        for (Slot& slot : slots_) {
            if (slot.step == Step::idle || now < slot.deadline) continue;
            if (slot.step == Step::draining) {
                slot.step = Step::idle;
                continue;
            }
            slot.arriving.text.clear();
            slot.arriving.passwordHint.clear();
            publish(slot, SelectionContent::State::notHandedOver);
        }
    }

    int pollTimeout(Clock::time_point now) const {
        std::optional<Clock::time_point> first;
        for (const Slot& slot : slots_) {
            if (slot.step != Step::idle && (!first || slot.deadline < *first)) first = slot.deadline;
        }
        if (!first) return -1;
        return static_cast<int>(
            std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(*first - now).count()));
    }

    void lost() {
        dead_ = true;
        for (Slot& slot : slots_) {
            slot.step = Step::idle;
            held_.publish(which(slot), {});
        }
    }

    void loop() {
        const int fd = xcb_get_file_descriptor(connection_);
        for (;;) {
            if (!dead_) {
                handleEvents();
                expireReads(Clock::now());
                if (xcb_flush(connection_) <= 0 || xcb_connection_has_error(connection_) != 0) lost();
            }
            std::array<pollfd, 2> polled{{{thread_.wakeFd(), POLLIN, 0}, {dead_ ? -1 : fd, POLLIN, 0}}};
            if (::poll(polled.data(), polled.size(), dead_ ? -1 : pollTimeout(Clock::now())) < 0 && errno != EINTR) {
                return;
            }
            if ((polled[0].revents & POLLIN) != 0 && !thread_.runCommands()) return;
        }
    }

    xcb_connection_t* connection_;
    std::uint8_t xfixesEvent_;
    const Settings settings_;
    const Toolkit toolkit_;
    FollowedSelections held_;
    // The client's thread only (and the constructor's, before the thread starts).
    xcb_window_t window_ = XCB_NONE;
    std::map<std::string, xcb_atom_t> atoms_;
    std::map<xcb_atom_t, std::string> names_;
    std::array<Slot, 2> slots_;
    std::size_t maxRequestBytes_ = 0;
    std::uint64_t changes_ = 0;
    bool dead_ = false;
    ClientThread thread_;
};

std::unique_ptr<X11SelectionClient> X11SelectionClient::connect(Settings settings, Toolkit toolkit) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    auto version = owned(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    if (xfixes == nullptr || xfixes->present == 0 || !version || version->major_version < 1) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11SelectionClient>(new X11SelectionClient(
        std::make_unique<Connection>(connection, xfixes->first_event, std::move(settings), std::move(toolkit))));
}

std::unique_ptr<X11SelectionClient> X11SelectionClient::connect(Settings settings) {
    return connect(std::move(settings), Toolkit{});
}

X11SelectionClient::Resources X11SelectionClient::resourcesOf(void* xcbConnection) {
    const xcb_setup_t* setup = xcb_get_setup(static_cast<xcb_connection_t*>(xcbConnection));
    return {setup->resource_id_base, setup->resource_id_mask};
}

X11SelectionClient::X11SelectionClient(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11SelectionClient::~X11SelectionClient() = default;

std::array<SelectionContent, 2> X11SelectionClient::take() {
    return connection_->take();
}

void X11SelectionClient::write(std::string text, std::function<void(bool placed)> placed) {
    connection_->write(std::move(text), std::move(placed));
}

void X11SelectionClient::sync(std::function<void()> known) {
    connection_->sync(std::move(known));
}

void X11SelectionClient::tellHeldHere(Selection selection, std::uint64_t order, SelectionContent content) {
    connection_->tellHeldHere(selection, order, std::move(content));
}

}  // namespace fernlatch::platform
