#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include "DesktopPlatform/X11KeyboardSimulator.h"

namespace fernlatch::platform {
namespace {

constexpr int deliveryWaitMs = 5000;

// Another X client that holds the PRIMARY selection with a text, as a terminal or an editor does while
// text is selected in it.
class SelectingClient {
public:
    explicit SelectingClient(const QString& text) {
        xclip_.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                               QStringLiteral("primary"), QStringLiteral("-in")});
        if (!xclip_.waitForStarted(deliveryWaitMs)) throw std::runtime_error("xclip is not installed");
        xclip_.write(text.toUtf8());
        xclip_.closeWriteChannel();
        const bool selected = QTest::qWaitFor(
            [&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == text; }, deliveryWaitMs);
        if (!selected) throw std::runtime_error("xclip did not take the selection");
    }
    ~SelectingClient() {
        xclip_.kill();
        xclip_.waitForFinished(deliveryWaitMs);
    }
    SelectingClient(const SelectingClient&) = delete;
    SelectingClient& operator=(const SelectingClient&) = delete;

private:
    QProcess xclip_;
};

// The CLIPBOARD selection as another X client reads it; the event loop runs meanwhile, so that this
// process can answer when it owns the clipboard.
QString clipboardSeenByAnotherClient() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-out"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, deliveryWaitMs)) {
        ADD_FAILURE() << "xclip did not read the clipboard";
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

TEST(KeyboardSimulatorUiTests, CopiesTheTextSelectedInAnotherProgramToTheClipboard) {
    QGuiApplication::clipboard()->setText(QStringLiteral("copied earlier"), QClipboard::Clipboard);
    const QString selected = QStringLiteral("Selected ✓ text\nwith a second line");
    SelectingClient client(selected);

    X11KeyboardSimulator keyboard;
    EXPECT_TRUE(keyboard.synthesizeCopy());
    EXPECT_EQ(clipboardSeenByAnotherClient(), selected);
}

TEST(KeyboardSimulatorUiTests, WithNothingSelectedTheClipboardKeepsWhatItHolds) {
    QGuiApplication::clipboard()->setText(QStringLiteral("copied earlier"), QClipboard::Clipboard);
    QGuiApplication::clipboard()->clear(QClipboard::Selection);

    X11KeyboardSimulator keyboard;
    EXPECT_TRUE(keyboard.synthesizeCopy()) << "the selection was reachable, only empty";
    EXPECT_EQ(clipboardSeenByAnotherClient(), QStringLiteral("copied earlier"));
}

}  // namespace
}  // namespace fernlatch::platform
