#include "DesktopPlatform/KeyboardLayout.h"

#include <linux/input-event-codes.h>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QString>

#include <array>
#include <cstdlib>
#include <memory>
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

using Context = std::unique_ptr<xkb_context, ContextFree>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapFree>;

// A keymap and the group of it that is in use.
struct Layout {
    Keymap keymap;
    xkb_layout_index_t group = 0;
};

std::optional<Layout> serverLayout(xkb_context* context) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return std::nullopt;
    std::unique_ptr<xcb_connection_t, ConnectionFree> connection(xcb_connect(display, nullptr));
    if (xcb_connection_has_error(connection.get()) != 0) return std::nullopt;
    if (xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) != 1) {
        return std::nullopt;
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection.get());
    if (device < 0) return std::nullopt;
    Keymap keymap(xkb_x11_keymap_new_from_device(context, connection.get(), device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return std::nullopt;
    std::unique_ptr<xkb_state, StateFree> state(xkb_x11_state_new_from_device(keymap.get(), connection.get(), device));
    if (!state) return std::nullopt;
    const xkb_layout_index_t group = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    return Layout{std::move(keymap), group};
}

Layout compiledUsLayout(xkb_context* context) {
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    return Layout{Keymap(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)), 0};
}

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

// The group of `layout` to read keys in: its own when it types ASCII letters, else the first that does.
std::optional<xkb_layout_index_t> asciiGroup(const Layout& layout) {
    if (!layout.keymap) return std::nullopt;
    if (typesAsciiLetters(layout.keymap.get(), layout.group)) return layout.group;
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(layout.keymap.get());
    for (xkb_layout_index_t group = 0; group < groups; ++group) {
        if (typesAsciiLetters(layout.keymap.get(), group)) return group;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> xkbKeycode(std::uint32_t macKeyCode) {
    for (const auto& [mac, input] : places) {
        if (mac == macKeyCode) return input + xkbKeycodeOffset;
    }
    return std::nullopt;
}

std::optional<std::string> typedCharacter(std::uint32_t macKeyCode) {
    const auto keycode = xkbKeycode(macKeyCode);
    if (!keycode) return std::nullopt;
    Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) return std::nullopt;
    Layout layout;
    std::optional<xkb_layout_index_t> group;
    if (auto server = serverLayout(context.get())) {
        layout = std::move(*server);
        group = asciiGroup(layout);
    }
    if (!group) {
        layout = compiledUsLayout(context.get());
        group = asciiGroup(layout);
        if (!group) return std::nullopt;
    }
    const char32_t character = typedBy(layout.keymap.get(), *keycode, *group);
    // Nothing, or a control character (Return, Tab, Delete, Escape type those).
    if (character < 0x20 || character == 0x7f) return std::nullopt;
    return QString::fromUcs4(&character, 1).toStdString();
}

}  // namespace fernlatch::platform
