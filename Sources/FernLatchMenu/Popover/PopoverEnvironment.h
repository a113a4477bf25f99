// What the popover's views are given: the program's shared state and services, the popover model, and
// the few desktop services the views call themselves. The popover factory (App/PopoverFactory.h) fills one
// from the program's environment each time it makes the popover's content; everything in it outlives the
// popover.
//
//     PopoverEnvironment environment{.state = app.state, .preferences = app.preferences,
//                                    .clips = app.clips, .router = app.router, .model = model,
//                                    .drops = drops, .thumbnails = thumbnails, .opener = opener};
//     auto* popover = new PopoverView(environment);
#pragma once

#include <QString>

#include <functional>

#include "DesktopPlatform/Clock.h"
#include "DesktopPlatform/FileOpener.h"
#include "FernLatchMenu/DesignSystem/Format.h"
#include "FernLatchMenu/Environment/AppRouter.h"
#include "FernLatchMenu/Models/ClipHistory.h"
#include "FernLatchMenu/Models/Preferences.h"
#include "FernLatchMenu/Models/ViewState.h"
#include "FernLatchMenu/Services/KeyRoute.h"
#include "FernLatchMenu/Services/PopoverControl.h"
#include "FernLatchMenu/Services/PopoverDropRules.h"

namespace fernlatch::menu {

class ThumbnailCache;

// A question with a destructive first answer: true when the user chose it.
struct DestructiveQuestion {
    QString message;
    QString informativeText;
    QString confirmTitle;
    QString cancelTitle;
};
using AskDestructive = std::function<bool(const DestructiveQuestion& question)>;

// An application-modal warning alert whose first button is marked destructive.
bool askWithAlert(const DestructiveQuestion& question);

// What went wrong, and why.
struct Problem {
    QString message;
    QString informativeText;
};
using TellProblem = std::function<void(const Problem& problem)>;

// An application-modal warning alert with one "OK".
void tellWithAlert(const Problem& problem);

struct PopoverEnvironment {
    ViewState& state;
    Preferences& preferences;
    ClipHistory& clips;
    AppRouter& router;
    PopoverControl& model;
    // Where the drop zone's drags go: the tray's rules for files dropped on the program.
    PopoverDropRules& drops;
    ThumbnailCache& thumbnails;
    platform::FileOpener& opener;
    // How the global keys reach the program, for the captions that name the send-clipboard key; null: the
    // preference's key stands (a composition without a route).
    KeyRoute* keyRoute = nullptr;
    AskDestructive ask = askWithAlert;
    TellProblem tell = tellWithAlert;
    // The progress card's elapsed time, on the clock of the send control's startedAt.
    platform::Clock& clock = platform::Clock::system();
    // The ages of history rows.
    std::function<Format::Date()> now = std::chrono::system_clock::now;
};

}  // namespace fernlatch::menu
