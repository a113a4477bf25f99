// The tray popover's state and actions (PopoverControl.h, the face its views are given), and the sends of
// files and text to the selected phone. The composition root makes one for the life of the process; the
// popover's views read it and call it through PopoverControl, the drop zone's rules (PopoverDropRules.h)
// write the tab and the drag count and send the files dropped.
//
//     PopoverModel model({.appState = state, .sends = sendQueue, .sender = popoverSends,
//                         .clipboard = clipboard, .notifier = notifier, .filePicker = picker});
//     model.sendFiles({photo, notes});               // to AppState::selectedPeer(); folders are left out
//     model.refreshCompose();                        // the Clips tab comes into view
//     model.sendText(model.composeText.value(), true);
//
// Every send goes to the selected phone, and does nothing at all while no phone is paired.
//
// Files: only existing regular files are sent, in the given order, through the sender; a finished or
// failed card is acknowledged before a new send is queued (it runs once the sends queued before it have
// ended), and a finished or cancelled one is acknowledged 8 seconds after it was shown unless the phase
// was assigned again meanwhile; a failure stays until the user is done with it. The model only reads the
// card and calls its verbs; the send queue writes it. What a finished send does (recent files, the notice
// of a phone out of reach) is the sender's.
//
// Text: the status is `sending` from the call until the send ends, then `sent` with the phone's name or
// `failed` with the sentence sendTexts::textNotSent gives for the clipboard service's outcome (a refusal
// of an empty or too long text, also for a text that skips the history; the key; a phone that removed this
// computer, which peer sync has forgotten; another key answering; a phone out of reach). A send never
// shows as sent unless the phone took it. Several sends may be under way; the last to end sets the
// status. A text that the compose box sent leaves it empty, unless it was edited while the send ran.
//
// The compose box follows the clipboard: each refill (the Clips tab calls it as it comes into view and at
// each change of the clipboard while it shows) puts what the clipboard service holds of the clipboard (its
// first textLimit characters) in the box, never by reading the clipboard itself, in place of an earlier
// refill's text, unless a send is under way or the user typed in the box since (a text that differs from
// the one the refill put there waits for its send). A clipboard whose text is still arriving refills it
// once it has arrived, one whose owner did not hand it over or that cannot be seen leaves it as it is, one
// without text empties it, and one that a password manager marked empties it and raises the password
// notice when no notice is up. The box never offers back what went through the program: a clipboard that
// holds the text the program last put there (a phone's text, a clip the user picked with Copy again) or
// the text the box last sent leaves the box as it is, so a phone's text is not one key press from going
// straight back. A phone's text arriving replaces any notice; the notice of one put on the clipboard goes
// once the clipboard holds something else.
//
// clipboardText() is the clipboard service's content as the views see it: its text once it is known, none
// while it holds none, is not known or cannot be seen.
//
// The model follows the clipboard service's received texts for as long as it lives. Main thread only;
// everything in Parts must outlive the model.
#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DesktopPlatform/Clock.h"
#include "DesktopPlatform/FileOpener.h"
#include "FernLatchCore/Pasteboard.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/FilePicker.h"
#include "FernLatchMenu/Services/FileSender.h"
#include "FernLatchMenu/Services/NotificationSink.h"
#include "FernLatchMenu/Services/PopoverControl.h"

namespace fernlatch::menu {

class PopoverModel : public QObject, public PopoverControl {
public:
    struct Parts {
        AppState& appState;
        FileSendControl& sends;  // the card
        FileSender& sender;
        ClipboardService& clipboard;
        NotificationSink& notifier;
        FilePicker& filePicker;
        platform::Clock& clock = platform::Clock::system();
    };

    // The defaults key of the folder the file picker showed last.
    static constexpr std::string_view lastPickDirectoryKey = "lastPickDirectory";
    static constexpr platform::Clock::Duration doneReturnDelay = std::chrono::seconds(8);

    explicit PopoverModel(Parts parts);
    ~PopoverModel() override;

    PopoverModel(const PopoverModel&) = delete;
    PopoverModel& operator=(const PopoverModel&) = delete;

    FileSendControl& sends() const override { return sends_; }
    const Published<std::optional<std::string>>& clipboardText() const override { return clipboardText_; }
    std::optional<std::string> selectionText() const override;
    void copyToClipboard(const std::string& text) override;
    void chooseFiles() override;
    void refreshCompose() override;
    void composeEdited() override;
    void sendText(const std::string& text, bool recordInHistory) override;
    // Makes the receive folder when it is missing before opening it. When it cannot be made, or is not a
    // folder, the notifier says so instead: "Couldn't open the receive folder" with "<folder>: <reason>".
    void openReceiveFolder(platform::FileOpener& opener) override;

    AppState& appState() const { return appState_; }
    void sendFiles(const std::vector<std::filesystem::path>& files);

private:
    void phaseWillChange(const FileSendControl::Phase& phase);
    void clipboardChanged(const PasteboardContent& content);
    // The refill's `text` in the box.
    void fillCompose(std::string text);

    AppState& appState_;
    FileSendControl& sends_;
    FileSender& sender_;
    ClipboardService& clipboard_;
    NotificationSink& notifier_;
    FilePicker& filePicker_;
    platform::Clock& clock_;
    std::uint64_t doneReturn_ = 0;  // the pending return to idle is the one with this number
    // The text the program put on the clipboard or the box sent, whichever came last: not offered back.
    std::optional<std::string> handledText_;
    std::string filledText_;  // what the last refill put in the box: while the box holds it, nobody typed
    Published<std::optional<std::string>> clipboardText_;
    bool composeWaitsForClipboard_ = false;  // a refill waits for the clipboard's text to arrive
    Subscription phaseWatch_;
    Subscription clipboardWatch_;
    Subscription incomingWatch_;
};

}  // namespace fernlatch::menu
