/*
 * Checks that each event sound maps to its freedesktop sound-theme name, and that plays through a
 * sound driver that cannot be opened leave one log line each, in the order played.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "DesktopPlatform/CanberraSoundPlayer.h"
#include "Support/LogCapture.h"

namespace fernlatch::platform {
namespace {

TEST(SoundPlayerTests, NamesTheSoundsOfTheFreedesktopTheme) {
    EXPECT_EQ(eventSoundName(EventSound::messageNewInstant), "message-new-instant");
    EXPECT_EQ(eventSoundName(EventSound::complete), "complete");
    EXPECT_EQ(eventSoundName(EventSound::message), "message");
}

TEST(SoundPlayerTests, ASoundThatCannotBePlayedIsOnlyLogged) {
    ::setenv("CANBERRA_DRIVER", "no-such-driver", 1);  // libcanberra reads it when it connects
    // Capturing starts before the player is made, so lines logged while it connects or plays are
    // kept.
    fernlatch::testing::LogCapture log;
    {
        CanberraSoundPlayer sounds;
        sounds.play(EventSound::messageNewInstant);
        sounds.play(EventSound::complete);
    }
    ::unsetenv("CANBERRA_DRIVER");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"event sound message-new-instant not played: No such driver",
                                                     "event sound complete not played: No such driver"}));
}

}  // namespace
}  // namespace fernlatch::platform
