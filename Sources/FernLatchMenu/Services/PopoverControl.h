// The tray popover as its views see it: the selected tab, the notice over the Clips tab, the compose box's
// text and status, the files dragged over the tray icon, the send card, and the actions behind the
// popover's buttons. The popover model (PopoverModel.h) is the one implementation; this face names no
// engine type, so a view that needs a phone's record or the clipboard's engine has to ask a service.
//
//     Subscription watch = control.composeStatus.subscribeToChanges([](const auto& status) { ... });
//     control.sendText(control.composeText.value(), true);
//     control.tab = PopoverControl::Tab::clips;
//
// Every assignment of an observable field tells objectWillChange first. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "DesktopPlatform/FileOpener.h"
#include "FernLatchMenu/Models/Clip.h"
#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Services/FileSendControl.h"

namespace fernlatch::menu {

class PopoverControl {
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

    virtual ~PopoverControl() = default;

    PopoverControl(const PopoverControl&) = delete;
    PopoverControl& operator=(const PopoverControl&) = delete;

    // "files" and "clips", as Preferences::popoverTab holds them.
    static std::string_view rawValue(Tab tab) { return tab == Tab::clips ? "clips" : "files"; }

    Observers<> objectWillChange;
    Published<Tab> tab;
    Published<std::optional<Notice>> notice;
    Published<std::string> composeText;
    Published<ComposeStatus> composeStatus;
    // Files dragged over the popover, none while no such drag is under way; written by the drop target.
    Published<std::optional<int>> externalDragCount;

    // The send card, which the views read, and its verbs (Cancel, Done and OK).
    virtual FileSendControl& sends() const = 0;
    // What the clipboard holds (the clipboard service's one value of it), for the Clips tab's "On
    // clipboard" mark and "Send anyway"; none while it holds no text or cannot be seen.
    virtual const Published<std::optional<std::string>>& clipboardText() const = 0;
    // The text selected last in any program, where the program follows it and knows its text; none else.
    virtual std::optional<std::string> selectionText() const = 0;
    // The Clips tab's "Copy" and "Copy again", the compose box's Copy and Cut: puts a text on the clipboard,
    // which the compose box then does not offer back.
    virtual void copyToClipboard(const std::string& text) = 0;
    // Runs the file picker for the selected phone and sends what the user chose.
    virtual void chooseFiles() = 0;
    // The Clips tab comes into view, or the clipboard changed while it shows: the compose box follows the
    // clipboard unless the user typed in it.
    virtual void refreshCompose() = 0;
    // The user changed composeText.
    virtual void composeEdited() = 0;
    virtual void sendText(const std::string& text, bool recordInHistory) = 0;
    // "Open folder": opens the receive folder with `opener`.
    virtual void openReceiveFolder(platform::FileOpener& opener) = 0;

protected:
    // The tab starts as `initialTab`; every assignment of it is handed to `storeTab`.
    PopoverControl(Tab initialTab, std::function<void(const Tab&)> storeTab)
        : tab(initialTab, &objectWillChange, std::move(storeTab)), notice(std::nullopt, &objectWillChange),
          composeText(std::string(), &objectWillChange), composeStatus(ComposeStatus::ready(), &objectWillChange),
          externalDragCount(std::nullopt, &objectWillChange) {}
};

}  // namespace fernlatch::menu
