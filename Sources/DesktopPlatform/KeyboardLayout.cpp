#include "DesktopPlatform/KeyboardLayout.h"

#include <linux/input-event-codes.h>
#include <xcb/xcb.h>
// The XKB header of xcb is C: one of its fields is named `explicit`, a C++ keyword.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include <QString>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace fernlatch::platform {

namespace {

// Where each virtual key code of the ANSI keyboard sits, as the Linux input code of that place.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 90> places{{
    {0, KEY_A},           {1, KEY_S},          {2, KEY_D},          {3, KEY_F},          {4, KEY_H},
    {5, KEY_G},           {6, KEY_Z},          {7, KEY_X},          {8, KEY_C},          {9, KEY_V},
    {10, KEY_102ND},      {11, KEY_B},         {12, KEY_Q},         {13, KEY_W},         {14, KEY_E},
    {15, KEY_R},          {16, KEY_Y},         {17, KEY_T},         {18, KEY_1},         {19, KEY_2},
    {20, KEY_3},          {21, KEY_4},         {22, KEY_6},         {23, KEY_5},         {24, KEY_EQUAL},
    {25, KEY_9},          {26, KEY_7},         {27, KEY_MINUS},     {28, KEY_8},         {29, KEY_0},
    {30, KEY_RIGHTBRACE}, {31, KEY_O},         {32, KEY_U},         {33, KEY_LEFTBRACE}, {34, KEY_I},
    {35, KEY_P},          {36, KEY_ENTER},     {37, KEY_L},         {38, KEY_J},         {39, KEY_APOSTROPHE},
    {40, KEY_K},          {41, KEY_SEMICOLON}, {42, KEY_BACKSLASH}, {43, KEY_COMMA},     {44, KEY_SLASH},
    {45, KEY_N},          {46, KEY_M},         {47, KEY_DOT},       {48, KEY_TAB},       {49, KEY_SPACE},
    {50, KEY_GRAVE},      {51, KEY_BACKSPACE}, {53, KEY_ESC},       {65, KEY_KPDOT},     {67, KEY_KPASTERISK},
    {69, KEY_KPPLUS},     {71, KEY_NUMLOCK},   {75, KEY_KPSLASH},   {76, KEY_KPENTER},   {78, KEY_KPMINUS},
    {81, KEY_KPEQUAL},    {82, KEY_KP0},       {83, KEY_KP1},       {84, KEY_KP2},       {85, KEY_KP3},
    {86, KEY_KP4},        {87, KEY_KP5},       {88, KEY_KP6},       {89, KEY_KP7},       {91, KEY_KP8},
    {92, KEY_KP9},        {93, KEY_YEN},       {94, KEY_RO},        {95, KEY_KPJPCOMMA}, {96, KEY_F5},
    {97, KEY_F6},         {98, KEY_F7},        {99, KEY_F3},        {100, KEY_F8},       {101, KEY_F9},
    {103, KEY_F11},       {109, KEY_F10},      {111, KEY_F12},      {118, KEY_F4},       {120, KEY_F2},
    {122, KEY_F1},        {123, KEY_LEFT},     {124, KEY_RIGHT},    {125, KEY_DOWN},     {126, KEY_UP},
}};

// xkb numbers keys as the Linux input codes shifted by 8, the X protocol's lowest key code.
constexpr std::uint32_t xkbKeycodeOffset = 8;

struct ContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateFree {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
struct ConnectionFree {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct EventFree {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};

using Context = std::unique_ptr<xkb_context, ContextFree>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapFree>;
using KeyboardState = std::unique_ptr<xkb_state, StateFree>;
using Connection = std::unique_ptr<xcb_connection_t, ConnectionFree>;

// The first keysym of the key in `group` at shift level `level`; groups the key does not define wrap
// around, as the server does.
xkb_keysym_t keysymAt(xkb_keymap* keymap, xkb_keycode_t keycode, xkb_layout_index_t group,
                      xkb_level_index_t level = 0) {
    const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap, keycode);
    if (groups == 0) return XKB_KEY_NoSymbol;
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, group % groups, level, &syms);
    return count > 0 ? syms[0] : XKB_KEY_NoSymbol;
}

bool isKeypadKeysym(xkb_keysym_t sym) {
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal;
}

// What the key types without modifiers; a keypad key types what it types with NumLock on (its digit, not
// its cursor movement), as a keypad shortcut is named.
char32_t typedBy(xkb_keymap* keymap, xkb_keycode_t keycode, xkb_layout_index_t group) {
    const xkb_keysym_t plain = keysymAt(keymap, keycode, group);
    const char32_t character = xkb_keysym_to_utf32(plain);
    if (character != 0 || !isKeypadKeysym(plain)) return character;
    return xkb_keysym_to_utf32(keysymAt(keymap, keycode, group, 1));
}

bool typesAsciiLetters(xkb_keymap* keymap, xkb_layout_index_t group) {
    const xkb_keysym_t sym = keysymAt(keymap, KEY_A + xkbKeycodeOffset, group);
    return sym >= XKB_KEY_a && sym <= XKB_KEY_z;
}

// The group of `keymap` to read keys in: `group` when it types ASCII letters, else the first that does.
std::optional<xkb_layout_index_t> asciiGroup(xkb_keymap* keymap, xkb_layout_index_t group) {
    if (typesAsciiLetters(keymap, group)) return group;
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap);
    for (xkb_layout_index_t candidate = 0; candidate < groups; ++candidate) {
        if (typesAsciiLetters(keymap, candidate)) return candidate;
    }
    return std::nullopt;
}

// The keymaps keys are read in, kept between calls, since reading the server's costs milliseconds: the X
// server's, on a connection of its own that hears when the server's keyboard changes (setxkbmap, another
// keyboard), and the compiled U.S. one. The group in use is asked anew at each call. One lock guards all.
class Layouts {
public:
    static Layouts& shared() {
        static Layouts layouts;
        return layouts;
    }

    std::optional<char32_t> typed(xkb_keycode_t keycode) {
        std::lock_guard lock(mutex_);
        if (!context_) context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!context_) return std::nullopt;
        if (auto group = serverGroup()) {
            if (auto ascii = asciiGroup(serverKeymap_.get(), *group))
                return typedBy(serverKeymap_.get(), keycode, *ascii);
        }
        if (!usKeymap_) {
            const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
            usKeymap_.reset(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        }
        if (!usKeymap_) return std::nullopt;
        const auto ascii = asciiGroup(usKeymap_.get(), 0);
        if (!ascii) return std::nullopt;
        return typedBy(usKeymap_.get(), keycode, *ascii);
    }

private:
    // The server's group in use now, with serverKeymap_ up to date; nullopt without a usable server.
    std::optional<xkb_layout_index_t> serverGroup() {
        const char* variable = std::getenv("DISPLAY");
        const std::string display = variable == nullptr ? "" : variable;
        if (display.empty()) {
            disconnect();
            return std::nullopt;
        }
        if (!connection_ || display != display_ || xcb_connection_has_error(connection_.get()) != 0) {
            if (!connect(display)) return std::nullopt;
        }
        // A round trip: the events the server sent before answering, a keyboard change among them, are in.
        KeyboardState state(xkb_x11_state_new_from_device(serverKeymap_.get(), connection_.get(), device_));
        if (state && keyboardChanged()) {
            serverKeymap_.reset(xkb_x11_keymap_new_from_device(context_.get(), connection_.get(), device_,
                                                               XKB_KEYMAP_COMPILE_NO_FLAGS));
            state.reset(serverKeymap_ ? xkb_x11_state_new_from_device(serverKeymap_.get(), connection_.get(), device_)
                                      : nullptr);
        }
        if (!state) {
            disconnect();
            return std::nullopt;
        }
        return xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    }

    bool connect(const std::string& display) {
        disconnect();
        Connection connection(xcb_connect(display.c_str(), nullptr));
        if (xcb_connection_has_error(connection.get()) != 0) return false;
        std::uint8_t eventBase = 0;
        if (xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase,
                                        nullptr) != 1) {
            return false;
        }
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection.get());
        if (device < 0) return false;
        constexpr std::uint16_t changes = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        constexpr std::uint16_t allMapParts = 0xff;
        xcb_xkb_select_events(connection.get(), static_cast<xcb_xkb_device_spec_t>(device), changes, 0, changes,
                              allMapParts, allMapParts, nullptr);
        Keymap keymap(
            xkb_x11_keymap_new_from_device(context_.get(), connection.get(), device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap) return false;
        connection_ = std::move(connection);
        display_ = display;
        device_ = device;
        eventBase_ = eventBase;
        serverKeymap_ = std::move(keymap);
        return true;
    }

    void disconnect() {
        serverKeymap_.reset();
        connection_.reset();
        display_.clear();
    }

    // Whether the server said that its keyboard changed since the last look; reads what has arrived.
    bool keyboardChanged() {
        bool changed = false;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_.get())) {
            const std::unique_ptr<xcb_generic_event_t, EventFree> event(raw);
            // Only the two changes were asked for: any event of the extension is one of them.
            if ((event->response_type & 0x7f) == eventBase_) changed = true;
        }
        return changed;
    }

    std::mutex mutex_;
    Context context_;
    Keymap usKeymap_;
    Connection connection_;
    std::string display_;
    std::int32_t device_ = -1;
    std::uint8_t eventBase_ = 0;
    Keymap serverKeymap_;  // of connection_
};

}  // namespace

std::optional<std::uint32_t> xkbKeycode(std::uint32_t macKeyCode) {
    for (const auto& [mac, input] : places) {
        if (mac == macKeyCode) return input + xkbKeycodeOffset;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> macKeyCode(std::uint32_t xkbKeycode) {
    for (const auto& [mac, input] : places) {
        if (input + xkbKeycodeOffset == xkbKeycode) return mac;
    }
    return std::nullopt;
}

std::optional<std::string> typedCharacter(std::uint32_t macKeyCode) {
    const auto keycode = xkbKeycode(macKeyCode);
    if (!keycode) return std::nullopt;
    const auto character = Layouts::shared().typed(*keycode);
    // Nothing, or a control character (Return, Tab, Delete, Escape type those).
    if (!character || *character < 0x20 || *character == 0x7f) return std::nullopt;
    return QString::fromUcs4(&*character, 1).toStdString();
}

}  // namespace fernlatch::platform
