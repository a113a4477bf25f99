// The content of the welcome window: the walk through getting the phone app and pairing a phone, started
// at the intro or, with `skipIntro`, at getting the app; `onFinish` runs when the user finishes its last
// step. The window shows a placeholder until the welcome steps are part of the program; closing the
// window completes the welcome all the same.
#pragma once

#include <functional>

#include "FernLatchMenu/App/AppEnvironment.h"
#include "FernLatchMenu/Windows/PlaceholderView.h"

namespace fernlatch::menu {

class WelcomeView : public PlaceholderView {
public:
    WelcomeView(const AppEnvironment& environment, bool skipIntro, std::function<void()> onFinish,
                QWidget* parent = nullptr);
};

}  // namespace fernlatch::menu
