// The content of the welcome window (720 × 500): the walk from the intro through getting the phone app,
// pairing a phone and comparing the four digits to the closing step, with the footer's step dots and
// buttons. Opened to add a phone (`skipIntro`), it starts at getting the app and the intro is out of
// reach. `onFinish` runs when the user presses "Finish"; the view neither closes its window nor writes
// a setting.
//
//     auto view = std::make_unique<WelcomeView>(environment, /*skipIntro=*/false, [&] { finishWelcome(); });
//
// The view owns one pairing controller (AppEnvironment::makePairing) and follows its phase: a phone's
// introduction moves it to the comparison (step 3), a stored phone to the closing step. The pairing step
// starts a pairing whenever it comes on screen with none open or failed; after a phone was saved it
// starts a new one, so a second phone can be paired without closing the window. Going back to getting
// the app, and closing the window, cancel the open pairing, which gives the receive service its port
// back. A failure shows a notice whose title only tells a mismatch from any other failure; the
// controller's own words are its tool tip.
//
// Each step gives the keyboard focus to its primary button ("Get started", "Continue", "They match",
// "Finish"), so that Return presses it; the pairing step has none and leaves the focus on no control. Tab
// moves the focus, and Return and Space press the button that has it (Ostrel/KeyboardRule.h); when the
// control with the focus goes with the content it showed, the focus returns to the primary button. A
// Return held down from before (auto-repeat) presses nothing, so a key that was already down when the
// codes appeared cannot confirm them. The step dots are for the pointer: Tab passes them by. Controls
// carry stable object names ("primaryButton", "secondaryButton", "stepDot1", "confirmationCode", …) and
// the designed accessible names ("Step 2 of 3", "Code 4 8 2 1", "Pairing code 4 8 2 1", "QR code").
//
// The closing step offers to add FernLatch to the file managers' menus only while the share helper says
// its entry is switched off (ShareExtensionStatus); it asks each time the step is built. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FernLatchMenu/Environment/AppEnvironment.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Services/Pairing.h"

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;

namespace fernlatch::menu {

class StepDots;

class WelcomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int doneStep = 4;

    WelcomeView(const AppEnvironment& environment, bool skipIntro, std::function<void()> onFinish,
                QWidget* parent = nullptr);
    ~WelcomeView() override;

    // 0 intro, 1 getting the app, 2 pairing, 3 comparing the codes, 4 done.
    int step() const { return step_; }
    Pairing& pairing() const { return *pair_; }
    // The share helper's last answer to the closing step (nullopt: not installed), once it came.
    std::optional<bool> shareEnabled() const { return shareEnabled_; }
    bool shareChecked() const { return shareChecked_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setStep(int step);
    void phaseChanged(const Pairing::Phase& next);
    void dotClicked(int dot);
    void settleFocus();

    void showContent();
    void showFooter();
    QWidget* intro();
    QWidget* getApp();
    QWidget* pairStep();
    QWidget* confirmStep();
    QWidget* done();
    QWidget* startPlaceholder();
    QWidget* failureNotice(const std::string& message);

    const AppEnvironment environment_;
    const bool skipIntro_;
    const std::function<void()> onFinish_;
    const std::unique_ptr<Pairing> pair_;
    int step_;
    // What the steps show: the controller's phase and short code, including a value being assigned
    // (observers hear it before the controller stores it).
    Pairing::Phase phase_;
    std::string shortCode_;
    bool codeAdvertised_;
    std::optional<bool> shareEnabled_;
    bool shareChecked_ = false;

    QVBoxLayout* contentLayout_ = nullptr;
    QPointer<QWidget> shown_;
    StepDots* dots_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QPointer<QAbstractButton> defaultButton_;
    Subscription phaseWatch_;
    Subscription codeWatch_;
    Subscription advertWatch_;
};

}  // namespace fernlatch::menu
