// Event sounds through libcanberra, which finds the sound in the user's sound theme and plays it on the
// desktop's sound server.
//
//     CanberraSoundPlayer sounds;
//     sounds.play(EventSound::complete);
//
// The player connects on its first sound. A failure (no sound server, no such sound in the theme, sounds
// switched off) leaves a debug log line and nothing else.
#pragma once

#include "DesktopPlatform/SoundPlayer.h"

struct ca_context;

namespace fernlatch::platform {

class CanberraSoundPlayer : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    void play(EventSound sound) override;

private:
    ca_context* context_ = nullptr;  // null when libcanberra could not make one
};

}  // namespace fernlatch::platform
