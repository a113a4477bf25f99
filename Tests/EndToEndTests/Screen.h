// The test's X server as the user sees it: screenshots saved as the walk's artefacts (PNG files numbered
// in the order they were taken), the QR code a phone's camera reads from it, and the user's mouse and
// keyboard (xdotool, as another X client).
//
//     Screen screen(artefacts);                        // empties the folder
//     screen.save("welcome");                          // artefacts/01-welcome.png
//     std::optional<RgbaImage> shot = screen.waitForQrCode(10s);
//     screen.click(400, 300);
//     screen.key("ctrl+alt+c");
//
// Input goes to the window under the pointer or with the focus, as a user's would. A failed xdotool run
// fails the test. Main thread only; the event loop runs while it waits.
#pragma once

#include <QImage>
#include <QRect>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "FernLatchCore/QRRenderer.h"

namespace fernlatch::testing {

class Screen {
public:
    explicit Screen(std::filesystem::path artefacts);

    // The whole screen now.
    QImage capture() const;
    // Captures the screen and writes it as the next artefact "<NN>-<name>.png"; returns the file.
    std::filesystem::path save(const std::string& name);

    // A screenshot on which a QR code can be read, waiting up to `timeout` for one.
    std::optional<RgbaImage> waitForQrCode(std::chrono::milliseconds timeout) const;

    // Where a top-level window is on the screen.
    QRect geometryOf(unsigned long window) const;
    void click(int x, int y) const;
    // Key presses in xdotool's names ("Return", "ctrl+alt+c").
    void key(const std::string& keys) const;
    void type(const std::string& text) const;

private:
    std::filesystem::path artefacts_;
    int taken_ = 0;
};

// The pixels of an image in the engine's form.
RgbaImage rgbaOf(const QImage& image);

}  // namespace fernlatch::testing
