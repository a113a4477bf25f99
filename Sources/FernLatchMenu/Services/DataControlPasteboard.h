// The clipboard on a Wayland compositor with a data-control manager (sway, KWin, other wlroots
// compositors): DesktopPlatform/DataControlClipboard.h, which follows the clipboard and the primary
// selection on its own connection and thread and sets the clipboard without the focus.
//
//     if (auto pasteboard = DataControlPasteboard::connect(ClipboardService::readLimit)) ...
//
// Setting it reports the compositor's answer to the data-control source. Main thread only.
#pragma once

#include <cstddef>
#include <memory>

#include "DesktopPlatform/DataControlClipboard.h"
#include "FernLatchMenu/Services/FollowedPasteboard.h"

namespace fernlatch::menu {

class DataControlPasteboard : public FollowedPasteboard {
public:
    // Null where there is no Wayland display, or no data-control manager on it.
    static std::unique_ptr<DataControlPasteboard> connect(std::size_t readLimit);
    ~DataControlPasteboard() override;

    void place(const std::string& text, std::function<void(bool placed)> placed) override;
    void catchUp(std::function<void()> known) override;
    bool followsPrimary() const override;

protected:
    std::array<platform::SelectionContent, 2> takeContents() override;

private:
    DataControlPasteboard() = default;

    std::unique_ptr<platform::DataControlClipboard> client_;
};

}  // namespace fernlatch::menu
