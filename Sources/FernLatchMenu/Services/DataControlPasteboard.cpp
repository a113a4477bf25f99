/*
 * Adapts the data-control clipboard client to the followed pasteboard. connect() builds the object
 * before the client, so the client's change callback has an object to reach. The client's answers
 * to writes and syncs are passed on through onMain, so callers hear them on the main thread.
 * followsPrimary() and takeContents() read the client directly.
 */
#include "FernLatchMenu/Services/DataControlPasteboard.h"

#include <utility>

namespace fernlatch::menu {

std::unique_ptr<DataControlPasteboard> DataControlPasteboard::connect(std::size_t readLimit) {
    std::unique_ptr<DataControlPasteboard> pasteboard(new DataControlPasteboard);
    pasteboard->client_ = platform::DataControlClipboard::connect(
        {.readLimit = readLimit, .handOverWait = handOverWait, .onChange = [followed = pasteboard.get()] {
             followed->clientChanged();
         }});
    // A failed connection returns null and frees the half-built object, so no pasteboard ever
    // exists without a client.
    if (pasteboard->client_ == nullptr) return nullptr;
    return pasteboard;
}

// The client goes first: its thread tells this object.
DataControlPasteboard::~DataControlPasteboard() {
    client_.reset();
}

void DataControlPasteboard::place(const std::string& text, std::function<void(bool placed)> placed) {
    client_->write(text, [this, placed = std::move(placed)](bool took) mutable {
        onMain([placed = std::move(placed), took] { placed(took); });
    });
}

void DataControlPasteboard::catchUp(std::function<void()> known) {
    client_->sync([this, known = std::move(known)]() mutable { onMain(std::move(known)); });
}

bool DataControlPasteboard::followsPrimary() const {
    return client_->offersPrimary();
}

std::array<platform::SelectionContent, 2> DataControlPasteboard::takeContents() {
    return client_->take();
}

}  // namespace fernlatch::menu
