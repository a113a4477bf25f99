// The popover's views over a popover model in a temporary home: the model's stand-ins (PopoverTesting.h),
// a router, an opener, a question and a problem's alert that note what they were asked, the tray's drop target over the
// model (as the program wires it, without a window to pin) and a thumbnail cache.
//
//     PopoverViews popover({phone("key-a", 1, "Pixel")});
//     auto view = popover.make<FilesTab>();
//     popover.sends.show(FileSendControl::Phase::failed("Couldn't reach Pixel.", "Pixel"));
//     settle();
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "FernLatchMenu/DesignSystem/ThumbnailCache.h"
#include "FernLatchMenu/Environment/AppRouter.h"
#include "FernLatchMenu/Popover/PopoverEnvironment.h"
#include "FernLatchMenu/Services/PopoverDropRules.h"
#include "FernLatchMenuTests/PopoverTesting.h"
#include "OstrelTests/KitRendering.h"
#include "SupportMenu/MenuTestingNamespace.h"
#include "SupportMenu/RecordingOpener.h"

namespace fernlatch::menu::testing {

// Runs the events already queued on the main thread, and those they queue.
inline void settle() {
    for (int round = 0; round < 4; ++round) QApplication::processEvents();
}

struct PopoverViews : PopoverFixture {
    explicit PopoverViews(const std::vector<PeerRecord>& phones = {}, Pasteboard* desktop = nullptr)
        : PopoverFixture(phones, desktop) {}

    PopoverEnvironment environment(platform::FileOpener* fileOpener = nullptr) {
        return {.state = *state,
                .preferences = *home.preferences,
                .clips = history,
                .router = router,
                .model = *model,
                .drops = drops,
                .thumbnails = thumbnails,
                .opener = fileOpener != nullptr ? *fileOpener : opener,
                .ask =
                    [this](const DestructiveQuestion& question) {
                        questions.push_back(question);
                        return answer;
                    },
                .tell = [this](const Problem& problem) { problems.push_back(problem); },
                .clock = clock};
    }

    // A view of the popover laid out at the popover's width, not shown on any screen.
    template <class View>
    std::unique_ptr<View> make(int width = 360) {
        auto view = std::make_unique<View>(environment());
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->show();
        view->resize(width, view->heightForWidth(width) > 0 ? view->heightForWidth(width) : view->sizeHint().height());
        settle();
        return view;
    }

    std::vector<std::string> routes;
    AppRouter router{
        {.showSettings =
             [this](std::optional<SettingsSection> section) {
                 routes.push_back(section ? "settings at a page" : "settings");
             },
         .showWelcome = [this](bool skipIntro) { routes.push_back(skipIntro ? "welcome past intro" : "welcome"); },
         .closePopover = [this] { routes.push_back("closePopover"); }}};
    RecordingOpener opener;
    ThumbnailCache thumbnails;
    std::unique_ptr<PopoverModel> model = makeModel();
    // Views are shown without the tray's window: drop mode has nothing to pin or show.
    struct NoWindow : PopoverWindow {
        void setPopoverPinned(bool) override {}
        void showPopoverForDrop() override {}
    } window;
    PopoverDropRules drops{*model, window};
    std::vector<DestructiveQuestion> questions;
    bool answer = false;
    std::vector<Problem> problems;
};

// The texts a notice card shows (title, message, footnote), sorted; each must be plain text.
inline QStringList noticeTexts(const QWidget& card) {
    QStringList texts;
    for (const QWidget* widget : card.findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->text().isEmpty()) continue;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            texts << label->text();
        } else if (!widget->accessibleName().isEmpty() && qobject_cast<const QAbstractButton*>(widget) == nullptr) {
            texts << widget->accessibleName();
        }
    }
    texts.sort();
    return texts;
}

// A child of `view` by object name and type, failing the test when there is none.
template <class T = QWidget>
T* child(const QWidget& view, const QString& name) {
    T* found = view.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << "no " << name.toStdString();
    return found;
}

}  // namespace fernlatch::menu::testing
