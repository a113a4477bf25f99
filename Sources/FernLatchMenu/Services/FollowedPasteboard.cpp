/*
 * Adapts a platform SelectionClient to the core Pasteboard. The client's change notices, write
 * answers and sync answers are each posted through MainQueue onto mainThread_, so deliver() and
 * every caller's callback run on the main thread. follow() stores the callback and posts a first
 * delivery at once, so the caller gets the current contents without waiting for a change.
 * deliver() takes both selections from the client and converts each with pasteboardContent().
 * selectionContentOf() builds the same platform content from Qt's own clipboard data.
 */
#include "FernLatchMenu/Services/FollowedPasteboard.h"

#include <QMimeData>

#include <utility>

#include "DesktopPlatform/DataControlClipboard.h"
#include "DesktopPlatform/MainQueue.h"

namespace fernlatch::menu {

namespace {

// Compared against the whole hint value; any other value, including empty, adds no marker.
constexpr char secretHint[] = "secret";

// Maps by name; none, and any value the switch does not list, falls through to none after the
// switch.
PasteboardContent::State stateOf(platform::SelectionContent::State state) {
    using State = platform::SelectionContent::State;
    switch (state) {
    case State::held:
        return PasteboardContent::State::held;
    case State::reading:
        return PasteboardContent::State::reading;
    case State::notHandedOver:
        return PasteboardContent::State::notHandedOver;
    case State::none:
        break;
    }
    return PasteboardContent::State::none;
}

}  // namespace

PasteboardContent pasteboardContent(const platform::SelectionContent& content) {
    PasteboardContent read{stateOf(content.state), content.text, content.types, content.order};
    // The marker is appended after the offered types, so a content that already lists it carries
    // it twice.
    if (content.passwordHint == secretHint) read.types.emplace_back(PasteboardContent::concealedType);
    return read;
}

platform::SelectionContent selectionContentOf(const QMimeData* data, std::size_t readLimit) {
    platform::SelectionContent content;
    // Null data yields a default-constructed content with no types and no text.
    if (data == nullptr) return content;
    for (const QString& format : data->formats()) content.types.push_back(format.toStdString());
    // Qt keeps an image under a type of its own and offers it to others as image/png, among others.
    if (data->hasImage()) content.types.emplace_back("image/png");
    // Read before the text check, so the hint is kept even for data without text.
    content.passwordHint = data->data(platform::SelectionContent::passwordHintType).toStdString();
    // Without text the state stays as constructed rather than held, though the types are still
    // listed.
    if (!data->hasText()) return content;
    content.state = platform::SelectionContent::State::held;
    content.text = data->text().toStdString();
    // The cut is in bytes: with a limit of 4, "héllo" (6 bytes) keeps "hél".
    if (content.text.size() > readLimit) content.text.resize(readLimit);
    return content;
}

std::unique_ptr<FollowedPasteboard> FollowedPasteboard::dataControl(std::size_t readLimit) {
    // Created before the client, because clientSettings() captures this object's address for the
    // change notices; plain new is needed since the constructor is protected.
    std::unique_ptr<FollowedPasteboard> pasteboard(new FollowedPasteboard);
    auto client = platform::DataControlClipboard::connect(pasteboard->clientSettings(readLimit));
    // On a failed connect the half-built pasteboard is destroyed with its unique_ptr and null is
    // returned.
    if (client == nullptr) return nullptr;
    pasteboard->attach(std::move(client));
    return pasteboard;
}

FollowedPasteboard::~FollowedPasteboard() {
    // Explicit, so the client is gone before changed_ and mainThread_ are destroyed.
    client_.reset();
}

platform::SelectionClient::Settings FollowedPasteboard::clientSettings(std::size_t readLimit) {
    // Each notice posts a delivery rather than calling deliver() directly.
    return {.readLimit = readLimit, .handOverWait = handOverWait, .onChange = [this] {
                platform::MainQueue::post(&mainThread_, [this] { deliver(); });
            }};
}

void FollowedPasteboard::attach(std::unique_ptr<platform::SelectionClient> client) {
    client_ = std::move(client);
}

void FollowedPasteboard::follow(std::function<void(const Contents&)> changed) {
    changed_ = std::move(changed);
    // Posted, not called, so the first report arrives after follow() returns and in order after
    // notices already queued.
    platform::MainQueue::post(&mainThread_, [this] { deliver(); });
}

void FollowedPasteboard::place(const std::string& text, std::function<void(bool placed)> placed) {
    // `placed` is moved into both lambdas and called on the main thread with the client's flag.
    client_->write(text, [this, placed = std::move(placed)](bool took) mutable {
        onMain([placed = std::move(placed), took] { placed(took); });
    });
}

void FollowedPasteboard::catchUp(std::function<void()> known) {
    client_->sync([this, known = std::move(known)]() mutable { onMain(std::move(known)); });
}

bool FollowedPasteboard::followsPrimary() const {
    return client_->offersPrimary();
}

void FollowedPasteboard::onMain(std::function<void()> call) {
    platform::MainQueue::post(&mainThread_, std::move(call));
}

void FollowedPasteboard::deliver() {
    // Notices that arrive before follow() are dropped here; follow() posts its own delivery.
    if (!changed_) return;
    // Each posted call reads the client's current pair, the clipboard first and the primary
    // selection second.
    const auto [clipboard, primary] = client_->take();
    changed_({pasteboardContent(clipboard), pasteboardContent(primary)});
}

}  // namespace fernlatch::menu
