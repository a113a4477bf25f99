// The tray popover's state and actions: the selected tab, the notice over the Clips tab, the compose box's
// text and status, the files dragged over the tray icon, and the sends of files and text to the selected
// phone. The composition root makes one for the life of the process; the popover's views read it and
// call it, the drop zone's rules (StatusDropTarget.h) write the tab and the drag count.
//
//     PopoverModel model({.appState = state, .sends = sendQueue, .clipboard = clipboard,
//                         .notifier = notifier, .pasteboard = pasteboard, .filePicker = picker});
//     model.sendFiles({photo, notes});               // to AppState::selectedPeer(); folders are left out
//     model.refreshCompose();                        // the Clips tab comes into view
//     model.sendText(model.composeText.value(), true);
//
// Every send goes to the selected phone, and does nothing at all while no phone is paired.
//
// Files: only existing regular files are sent, in the given order; a finished or failed card is cleared
// before a new send is queued (it runs once the sends queued before it have ended), and a finished one
// returns to idle 8 seconds after it was shown unless the phase was assigned again meanwhile. What a
// finished send does (recent files, the notice of a phone out of reach) is the send control's.
//
// Text: the status is `sending` from the call until the send ends, then `sent` with the phone's name or
// `failed` with the sentence sendTexts::textNotSent gives for the clipboard service's outcome (a refusal
// of an empty or too long text, also for a text that skips the history; the key; a phone that removed this
// computer, which peer sync has forgotten; another key answering; a phone out of reach). A send never
// shows as sent unless the phone took it. Several sends may be under way; the last to end sets the
// status. A text that the compose box sent leaves it empty, unless it was edited while the send ran.
//
// The compose box is refilled from the clipboard (its first textLimit characters) unless a send is under
// way or a typed text waits; a clipboard that a password manager marked empties the box and raises the
// password notice when no notice is up. The box never offers back what went through the program: a
// clipboard that holds the text the program last put there (a phone's text, a clip copied again) or the
// text the box last sent leaves the box as it is, so a phone's text is not one key press from going
// straight back. A phone's text arriving replaces any notice.
//
// Every assignment of an observable field tells objectWillChange first. The hook the model installs in
// the clipboard service holds it weakly. Main thread only; everything in Parts must
// outlive the model.
#pragma once

#include <QObject>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DesktopPlatform/Clock.h"
#include "DesktopPlatform/FileOpener.h"
#include "FernLatchCore/Pasteboard.h"
#include "FernLatchMenu/Models/Clip.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Services/AppState.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/FileSendControl.h"
#include "FernLatchMenu/Services/NotificationSink.h"

namespace fernlatch::menu {

// Asks the user for files to send. Main thread only.
class FilePicker {
public:
    virtual ~FilePicker() = default;

    using Chosen = std::function<void(std::vector<std::filesystem::path> files)>;

    // Asks modally to the user but without blocking, in a window titled `title` ("Send to Pixel 8"),
    // starting in `folder` when given; `chosen` gets the chosen files once, none when the user cancelled.
    virtual void chooseFiles(const std::string& title, const std::optional<std::filesystem::path>& folder,
                             Chosen chosen) = 0;
};

class PopoverModel : public QObject {
public:
    enum class Tab { files, clips };

    // What the top of the Clips tab shows instead of the compose box.
    struct Notice {
        enum class Case { textReceived, passwordBlocked };

        Case kind = Case::passwordBlocked;
        Clip clip;            // textReceived: the history entry stored for the text
        bool copied = false;  // textReceived: the text was also put on the clipboard

        static Notice textReceived(Clip clip, bool copied) { return {Case::textReceived, std::move(clip), copied}; }
        static Notice passwordBlocked() { return {}; }

        bool operator==(const Notice&) const = default;
    };

    struct ComposeStatus {
        enum class Case { sent, failed, ready, sending };

        Case kind = Case::ready;
        std::string text;  // sent: the phone's name; failed: the sentence to show

        static ComposeStatus sent(std::string peerName) { return {Case::sent, std::move(peerName)}; }
        static ComposeStatus failed(std::string message) { return {Case::failed, std::move(message)}; }
        static ComposeStatus ready() { return {}; }
        static ComposeStatus sending() { return {Case::sending, {}}; }

        bool operator==(const ComposeStatus&) const = default;
    };

    struct Parts {
        AppState& appState;
        FileSendControl& sends;
        ClipboardService& clipboard;
        NotificationSink& notifier;
        Pasteboard& pasteboard;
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

    // "files" and "clips", as Preferences::popoverTab holds them.
    static std::string_view rawValue(Tab tab);

    Observers<> objectWillChange;
    // Starts on Clips when the settings hold "clips", else on Files; every assignment is stored there.
    Published<Tab> tab;
    Published<std::optional<Notice>> notice;
    Published<std::string> composeText;
    Published<ComposeStatus> composeStatus;
    // Files dragged over the popover, none while no such drag is under way; written by the drop target.
    Published<std::optional<int>> externalDragCount;

    FileSendControl& sends() const { return sends_; }
    // The clipboard, for the Clips tab's reads and "Send anyway".
    PasteboardWriter& pasteboard() { return pasteboard_; }
    // The Clips tab's "Copy" and "Copy again": puts a clip's text on the clipboard, which the compose box
    // then does not offer back.
    void copyToClipboard(const std::string& text);
    AppState& appState() const { return appState_; }

    void sendFiles(const std::vector<std::filesystem::path>& files);
    // Runs the file picker, titled for the selected phone ("Send to Pixel 8"), in the folder used last, and
    // sends what the user chose.
    void chooseFiles();
    void refreshCompose();
    // The user changed composeText.
    void composeEdited();
    void sendText(const std::string& text, bool recordInHistory);
    // "Open folder": makes the receive folder when it is missing and opens it with `opener`. When it cannot
    // be made, or is not a folder, the notifier says so instead: "Couldn't open the receive folder" with
    // "<folder>: <reason>".
    void openReceiveFolder(platform::FileOpener& opener);

private:
    void phaseWillChange(const FileSendControl::Phase& phase);

    AppState& appState_;
    FileSendControl& sends_;
    ClipboardService& clipboard_;
    NotificationSink& notifier_;
    PasteboardWriter pasteboard_;
    FilePicker& filePicker_;
    platform::Clock& clock_;
    std::uint64_t doneReturn_ = 0;  // the pending return to idle is the one with this number
    // The text the program put on the clipboard or the box sent, whichever came last: not offered back.
    std::optional<std::string> handledText_;
    Subscription phaseWatch_;
};

}  // namespace fernlatch::menu
