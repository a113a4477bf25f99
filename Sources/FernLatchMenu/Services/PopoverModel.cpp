/*
 * Implements the popover model on top of three subscriptions made in the constructor: the send
 * card's phase, the clipboard service's content and the texts received from phones. Phase changes
 * schedule the card's return to idle. Clipboard changes update the notice and clipboardText_ and
 * may run a deferred refill. Received texts raise the textReceived notice. The refill,
 * refreshCompose, compares the box with filledText_ to tell a typed text from its own, and with
 * handledText_ to keep from offering back what the program handled.
 */
#include "FernLatchMenu/Services/PopoverModel.h"

#include <QPointer>

#include <system_error>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchMenu/Services/SendTexts.h"
#include "Platform/UnicodeText.h"

namespace fernlatch::menu {

namespace fs = std::filesystem;

namespace {

// Any stored value other than "clips" opens the files tab.
PopoverModel::Tab storedTab(const Preferences& preferences) {
    return preferences.popoverTab.value() == "clips" ? PopoverModel::Tab::clips : PopoverModel::Tab::files;
}

bool isRegularFile(const fs::path& file) {
    // The error_code overload makes a missing or unreadable path count as not a regular file
    // instead of throwing; folders and broken links are left out too.
    std::error_code error;
    return fs::is_regular_file(file, error);
}

}  // namespace

PopoverModel::PopoverModel(Parts parts)
    : PopoverControl(storedTab(parts.appState.preferences()),
                     [&preferences = parts.appState.preferences()](const Tab& value) {
                         preferences.popoverTab = std::string(rawValue(value));
                     }),
      appState_(parts.appState), sends_(parts.sends), sender_(parts.sender), clipboard_(parts.clipboard),
      notifier_(parts.notifier), filePicker_(parts.filePicker), clock_(parts.clock) {
    phaseWatch_ = sends_.phase().subscribe([this](const FileSendControl::Phase& phase) { phaseWillChange(phase); });
    clipboardWatch_ =
        clipboard_.content().subscribe([this](const PasteboardContent& content) { clipboardChanged(content); });
    incomingWatch_ = clipboard_.incoming().subscribe([this](const Clip& clip, bool copied) {
        // Only a text that was put on the clipboard becomes handledText_, so the next refill does
        // not offer it back.
        if (copied) handledText_ = clip.text;
        notice = Notice::textReceived(clip, copied);
    });
}

PopoverModel::~PopoverModel() = default;

void PopoverModel::phaseWillChange(const FileSendControl::Phase& phase) {
    // Each phase bumps doneReturn_, so an earlier timer finds a stale token and leaves the card
    // alone; e.g. done gives token 4, then failed gives 5, and the 4's timer sees 4 != 5 and does
    // nothing.
    const std::uint64_t token = ++doneReturn_;  // any assignment ends the wait under way
    if (phase.kind != FileSendControl::Phase::Case::done && phase.kind != FileSendControl::Phase::Case::canceled)
        return;
    // Only done and canceled start the 8-second return; every other phase has already invalidated
    // any waiting timer.
    clock_.after(doneReturnDelay, this, [this, token] {
        if (token == doneReturn_) sends_.acknowledge();
    });
}

void PopoverModel::sendFiles(const std::vector<fs::path>& files) {
    std::vector<fs::path> kept;
    for (const fs::path& file : files) {
        if (isRegularFile(file)) kept.push_back(file);
    }
    if (kept.empty()) return;
    const std::optional<PeerRecord> phone = appState_.selectedPeer();
    if (!phone) return;
    // A finished or failed card of an earlier send is acknowledged first, so it does not stay over
    // the new one.
    sends_.acknowledge();
    sender_.send(std::move(kept), {*phone});
}

void PopoverModel::chooseFiles() {
    platform::DefaultsStore& defaults = appState_.preferences().defaults();
    std::optional<fs::path> folder;
    // An empty stored string is treated like no stored folder.
    if (const auto stored = defaults.string(lastPickDirectoryKey); stored && !stored->empty()) folder = *stored;
    const std::optional<Phone> phone = appState_.selectedPhone();
    const std::string title = "Send to " + (phone ? phone->name : std::string("your phone"));
    // The QPointer makes an answer that arrives after the model is gone do nothing, as does an
    // empty choice; otherwise the folder of the first chosen file is remembered for the next pick.
    filePicker_.chooseFiles(title, folder, [self = QPointer<PopoverModel>(this)](std::vector<fs::path> chosen) {
        if (self == nullptr || chosen.empty()) return;
        self->appState_.preferences().defaults().setString(lastPickDirectoryKey, chosen.front().parent_path().string());
        self->sendFiles(chosen);
    });
}

void PopoverModel::clipboardChanged(const PasteboardContent& content) {
    std::optional<std::string> known = ClipboardService::heldTextOf(content);
    // "Text from … is on your clipboard" holds only while it is; a clipboard out of sight says nothing.
    const std::optional<Notice>& shown = notice.value();
    // e.g. a notice for copied text "hi" goes once the clipboard is seen to hold "bye" or no text,
    // but stays while the clipboard is unseen.
    if (shown && shown->kind == Notice::Case::textReceived && shown->copied &&
        content.state != PasteboardContent::State::unseen && known != shown->clip.text) {
        notice = std::nullopt;
    }
    // Assigned only on a change, so clipboardText_'s subscribers hear nothing when the text is the
    // same.
    if (known != clipboardText_.value()) clipboardText_ = std::move(known);
    // The content is told before it is stored: the refill reads it once the service holds it.
    if (composeWaitsForClipboard_ && content.state != PasteboardContent::State::reading) {
        // A refill that waited on a clipboard still reading runs once the content has left the
        // reading state, whatever it then holds.
        platform::MainQueue::post(this, [this] { refreshCompose(); });
    }
}

void PopoverModel::refreshCompose() {
    // Cleared first, so an early return (a send under way, a typed text) drops any earlier wait;
    // only the reading case below sets it again.
    composeWaitsForClipboard_ = false;
    const ComposeStatus::Case status = composeStatus.value().kind;
    if (status == ComposeStatus::Case::sending) return;
    const std::string& shown = composeText.value();
    // A non-empty box in ready state that differs from the last refill holds typed text and is
    // kept; with a sent or failed status the box is refilled regardless.
    if (!shown.empty() && status == ComposeStatus::Case::ready && shown != filledText_) return;  // typed
    const PasteboardContent& content = clipboard_.content().value();
    using ForSend = PasteboardContent::ForSend;
    // Only an unmarked clipboard still reading defers the refill to clipboardChanged; a marked one
    // goes on to forSend().
    if (content.state == PasteboardContent::State::reading && !content.marked()) {
        composeWaitsForClipboard_ = true;
        return;
    }
    switch (content.forSend()) {
    // Unseen or not handed over: the box and its status stay as they are.
    case ForSend::unseen:
    case ForSend::notHandedOver:
        break;
    case ForSend::empty:
    case ForSend::image:
    case ForSend::files:
    case ForSend::otherThanText:
        fillCompose(std::string());
        composeStatus = ComposeStatus::ready();
        break;
    case ForSend::password:
        fillCompose(std::string());
        // The password notice does not replace a notice already up, such as a received text's.
        if (!notice.value()) notice = Notice::passwordBlocked();
        break;
    case ForSend::text: {
        std::string offered =
            platform::characterPrefix(content.text, ClipboardService::textLimit, ClipboardService::textByteLimit);
        if (offered == handledText_) break;
        fillCompose(std::move(offered));
        composeStatus = ComposeStatus::ready();
        break;
    }
    }
}

void PopoverModel::fillCompose(std::string text) {
    // filledText_ keeps a copy so refreshCompose can tell this text from one the user typed.
    filledText_ = text;
    composeText = std::move(text);
}

std::optional<std::string> PopoverModel::selectionText() const {
    return clipboard_.selectedText();
}

void PopoverModel::copyToClipboard(const std::string& text) {
    clipboard_.copy(text);
    // Remembered so the compose box does not refill with the text just copied.
    handledText_ = text;
}

void PopoverModel::composeEdited() {
    const ComposeStatus::Case status = composeStatus.value().kind;
    // Typing turns a sent or failed status back to ready; a sending status stays until the send
    // ends.
    if (status == ComposeStatus::Case::sent || status == ComposeStatus::Case::failed) {
        composeStatus = ComposeStatus::ready();
    }
}

void PopoverModel::sendText(const std::string& text, bool recordInHistory) {
    const std::optional<PeerRecord> phone = appState_.selectedPeer();
    if (!phone) return;
    const std::string name = appState_.displayName(*phone);
    // Each send sets sending and its own callback sets the result, so with several sends under way
    // the last to end decides the status.
    composeStatus = ComposeStatus::sending();
    clipboard_.send(text, *phone, name, recordInHistory,
                    [self = QPointer(this), name, text, recordInHistory](TextSendOutcome outcome) {
                        if (!self) return;
                        if (outcome != TextSendOutcome::sent) {
                            self->composeStatus = ComposeStatus::failed(sendTexts::textNotSent(outcome, name));
                            return;
                        }
                        // Only the box's own sends: "Send anyway" sends what the clipboard holds, not the box's text.
                        if (recordInHistory) {
                            self->handledText_ = text;
                            // The box is emptied only while it still holds the sent text; an edit
                            // made during the send survives.
                            if (self->composeText.value() == text) self->composeText = std::string();
                        }
                        self->composeStatus = ComposeStatus::sent(name);
                    });
}

void PopoverModel::openReceiveFolder(platform::FileOpener& opener) {
    const std::filesystem::path folder = appState_.preferences().saveFolder.value();
    std::error_code error;
    // create_directories makes any missing parents as well as the folder itself.
    std::filesystem::create_directories(folder, error);
    // A path that exists but is not a folder becomes not_a_directory when creation itself reported
    // no error.
    if (!error && !std::filesystem::is_directory(folder, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        notifier_.message("Couldn't open the receive folder", folder.string() + ": " + error.message());
        return;
    }
    opener.open(folder);
}

}  // namespace fernlatch::menu
