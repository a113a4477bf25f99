// The test's X server as the user sees it: screenshots saved as the walk's artefacts (PNG files numbered
// in the order they were taken), the QR code a phone's camera reads from it, where windows are, and the
// user's mouse (xdotool, as another X client; keys go through SupportQt/X11Input.h).
//
//     Screen screen(artefacts);                        // empties the folder
//     screen.save("welcome");                          // artefacts/01-welcome.png
//     std::optional<RgbaImage> shot = screen.qrCode();
//     screen.click(screen.geometryOf(window).topLeft() + QPoint(40, 300));
//
// A click goes to the window under the pointer, as a user's would. Main thread only.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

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

    // A screenshot on which a QR code can be read; nullopt when the screen shows none now.
    std::optional<RgbaImage> qrCode() const;

    // What a window is painted in: mostly light, or mostly dark.
    enum class Appearance { light, dark };
    // Whether `area` shows `appearance`: three in five of its pixels or more on that side of mid grey, as
    // in a window painted in it. A window not painted yet shows neither.
    bool shows(QRect area, Appearance appearance) const;

    // Where a window is on the screen; an empty rectangle when it is gone.
    QRect geometryOf(unsigned long window) const;
    // Moves the pointer there, and clicks the first button.
    void moveTo(QPoint point) const;
    void click(QPoint point) const;

private:
    std::filesystem::path artefacts_;
    int taken_ = 0;
};

// The pixels of an image in the engine's form.
RgbaImage rgbaOf(const QImage& image);

}  // namespace fernlatch::testing
