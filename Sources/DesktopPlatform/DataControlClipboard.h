// The clipboard of a Wayland seat for a program that does not have the keyboard focus: a client of the
// compositor's data-control manager (ext_data_control_manager_v1, else zwlr_data_control_manager_v1) on a
// connection of its own, served by a thread of its own.
//
//     auto clipboard = DataControlClipboard::connect([] { /* any thread: the clipboard changed */ });
//     if (clipboard) clipboard->write("hello");           // true: the compositor took it
//     DataControlClipboard::Content now = clipboard->read(DataControlClipboard::Selection::clipboard);
//
// It follows the selection as the compositor announces it and reads each new text at once, so a read
// gives what the clipboard holds now, without focus, waiting at most readWait for a text still arriving.
// A write offers the text as plain UTF-8 and answers every paste from the client's thread; it reports
// whether the compositor made it the selection (no other selection replaced it before the compositor
// answered). A password manager's "x-kde-passwordManagerHint" is read beside the text. Reads keep at most
// readLimit bytes of a text; a read that the owner does not answer within readWait gives the content
// known before it.
//
// Qt-free. read() and write() may be called from any thread but one that `onChange` blocks.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fernlatch::platform {

class DataControlClipboard {
public:
    enum class Selection { clipboard, primary };

    struct Content {
        std::string text;                // empty when it holds no text
        std::vector<std::string> types;  // the MIME types on offer; none when it is empty
        std::string passwordHint;        // the value of passwordHintType when it is on offer ("secret")
    };

    static constexpr std::chrono::milliseconds readWait{2000};
    static constexpr std::size_t readLimit = 16 * 1024 * 1024;
    static constexpr char passwordHintType[] = "x-kde-passwordManagerHint";

    // Null where there is no Wayland display, or its compositor has no data-control manager or no seat.
    // `onChange` runs on the client's thread after each change of the clipboard, once its text is read.
    static std::unique_ptr<DataControlClipboard> connect(std::function<void()> onChange);
    ~DataControlClipboard();

    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    Content read(Selection selection);
    bool write(const std::string& text);
    // Whether the compositor hands out the primary selection (the text selected last) too.
    bool offersPrimary() const;

    struct Client;

private:
    explicit DataControlClipboard(std::unique_ptr<Client> client);

    std::unique_ptr<Client> client_;
};

}  // namespace fernlatch::platform
