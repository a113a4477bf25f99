// Event sounds of the freedesktop sound theme, which the desktop's sound settings govern.
//
//     CanberraSoundPlayer sounds;
//     sounds.play(EventSound::messageNewInstant);   // an offer waits for the user's answer
//
// messageNewInstant ("message-new-instant") calls the user to a prompt; complete ("complete") is the soft
// chime of a finished transfer; message ("message") is the plain sound of a notification. Notifications
// name these sounds for the server to play (NotificationCenter.h). CanberraSoundPlayer is the desktop's; tests give
// theirs. Main thread only.
#pragma once

#include <string_view>

namespace fernlatch::platform {

enum class EventSound { messageNewInstant, complete, message };

// The sound's name in the sound theme.
std::string_view eventSoundName(EventSound sound);

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Starts the sound and returns at once. A sound that cannot be played is not played, silently.
    virtual void play(EventSound sound) = 0;
};

}  // namespace fernlatch::platform
