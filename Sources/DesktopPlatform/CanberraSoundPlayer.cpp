/*
 * Plays freedesktop event sounds through libcanberra. The constructor creates one context and tags
 * it with the application's name and identifier; if that fails, context_ stays null, play() does
 * nothing and the destructor skips cleanup. Each EventSound maps to a sound-theme event id, and
 * failures are logged only at debug level.
 */
#include "DesktopPlatform/CanberraSoundPlayer.h"

#include <canberra.h>

#include <string>

#include "Platform/AppIdentity.h"
#include "Platform/Log.h"

namespace fernlatch::platform {

namespace {

const Logger soundLog("sound");

}  // namespace

std::string_view eventSoundName(EventSound sound) {
    switch (sound) {
    case EventSound::messageNewInstant:
        return "message-new-instant";
    case EventSound::complete:
        return "complete";
    case EventSound::message:
        return "message";
    }
    // Reached only for a value outside the enumerators, which gives an empty name.
    return {};
}

CanberraSoundPlayer::CanberraSoundPlayer() {
    if (const int result = ca_context_create(&context_); result != CA_SUCCESS) {
        // Set to null so that play() and the destructor treat the player as silent.
        context_ = nullptr;
        soundLog.debug(std::string("no event sounds: ") + ca_strerror(result));
        return;
    }
    // Copied into std::string to get NUL-terminated values; the variadic property list ends with
    // nullptr.
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, std::string(AppIdentity::name).c_str(),
                            CA_PROP_APPLICATION_ID, std::string(AppIdentity::bundleIdentifier).c_str(), nullptr);
}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_ != nullptr) ca_context_destroy(context_);
}

void CanberraSoundPlayer::play(EventSound sound) {
    if (context_ == nullptr) return;
    const std::string name(eventSoundName(sound));
    if (const int result = ca_context_play(context_, 0, CA_PROP_EVENT_ID, name.c_str(), nullptr);
        result != CA_SUCCESS) {
        // A sound the theme lacks or a missing sound server ends here, logged and otherwise
        // ignored.
        soundLog.debug("event sound " + name + " not played: " + ca_strerror(result));
    }
}

}  // namespace fernlatch::platform
