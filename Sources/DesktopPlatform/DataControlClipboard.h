// The clipboard and the primary selection of a Wayland seat for a program that does not have the keyboard
// focus: a client of the compositor's data-control manager (ext_data_control_manager_v1, else
// zwlr_data_control_manager_v1) on a connection of its own, served by a thread of its own.
//
//     auto clipboard = DataControlClipboard::connect({.readLimit = 400001, .handOverWait = 2s,
//                                                     .onChange = [] { /* any thread */ }});
//     auto [onClipboard, selected] = clipboard->take();       // what both hold now
//     clipboard->write("hello", [](bool placed) { ... });    // told on the client's thread
//
// A SelectionClient (SelectionClient.h says what each call does). It follows both selections as the
// compositor announces them, each change with the types on offer, and reads each new text once, as it
// comes. A write offers the text as plain UTF-8, answers every paste from the client's thread, and tells
// whether the compositor made it the selection (no other selection replaced it before the compositor
// answered). The primary selection is offered where the compositor's manager hands it out (version 2 of
// zwlr_data_control_manager_v1, and ext_data_control_manager_v1). Requests go through the client headers
// wayland-scanner makes from protocols/, so a request of a wrong shape does not compile.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "DesktopPlatform/SelectionClient.h"

namespace fernlatch::platform {

class DataControlClipboard : public SelectionClient {
public:
    // Null where there is no Wayland display, or its compositor has no data-control manager or no seat.
    static std::unique_ptr<DataControlClipboard> connect(Settings settings);
    // Whether connect() would give a clipboard, without following it.
    static bool available();
    ~DataControlClipboard() override;

    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    std::array<SelectionContent, 2> take() override;
    void write(std::string text, std::function<void(bool placed)> placed) override;
    void sync(std::function<void()> known) override;
    bool offersPrimary() const override;

    class Connection;

private:
    explicit DataControlClipboard(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace fernlatch::platform
