// The drop zone's file picker: the desktop's file chooser portal where one runs (a fake one on the test's
// own bus, answering on a thread of its own as a portal answers from its own process), else the toolkit's
// own dialog in the program's appearance.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Popover/QtFilePicker.h"
#include "FernLatchMenuTests/PopoverTesting.h"
#include "Ostrel/ThemePalette.h"
#include "OstrelTests/KitRendering.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempHome.h"
#include "SupportQt/DBusServiceHost.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

namespace fs = std::filesystem;

// The portal's file chooser: answers each OpenFile with `code` and `uris` on the request object it names
// for the caller, and keeps the title and options it was given.
class FakeFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    FakeFileChooser(const QString& busAddress, uint code, QStringList uris)
        : host_(busAddress), code_(code), uris_(std::move(uris)) {
        thread_.setObjectName(QStringLiteral("fake file chooser"));
        moveToThread(&thread_);
        thread_.start();
        host_.serve(QStringLiteral("org.freedesktop.portal.Desktop"), portalPath, this);
    }
    ~FakeFileChooser() override {
        host_.connection().unregisterObject(portalPath);
        thread_.quit();
        thread_.wait();
    }

    QVariantMap options() const {
        QMutexLocker lock(&mutex_);
        return options_;
    }
    QString title() const {
        QMutexLocker lock(&mutex_);
        return title_;
    }

public slots:
    QDBusObjectPath OpenFile(const QString&, const QString& title, const QVariantMap& options) {
        {
            QMutexLocker lock(&mutex_);
            options_ = options;
            title_ = title;
        }
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(message().service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')),
                                      options.value(QStringLiteral("handle_token")).toString());
        // The answer comes after the reply, as the user chooses once the chooser is open.
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                host_.emitSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                                 {code_, QVariantMap{{QStringLiteral("uris"), uris_}}});
            },
            Qt::QueuedConnection);
        return QDBusObjectPath(path);
    }

private:
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

    fernlatch::testing::DBusServiceHost host_;
    QThread thread_;
    const uint code_;
    const QStringList uris_;
    mutable QMutex mutex_;
    QVariantMap options_;
    QString title_;
};

// What the picker hands back, the program's events running until it does, as they run in the program.
std::optional<std::vector<fs::path>> choose(QtFilePicker& picker, const fs::path& folder) {
    std::optional<std::vector<fs::path>> chosen;
    bool askedTwice = false;
    picker.chooseFiles("Send to Pixel 8", folder, [&](std::vector<fs::path> files) { chosen = std::move(files); });
    // A second ask while the chooser is open is no second chooser.
    picker.chooseFiles("Send to Pixel 8", folder, [&](std::vector<fs::path>) { askedTwice = true; });
    EXPECT_FALSE(chosen.has_value()) << "the choice comes after the call returned";
    EXPECT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    EXPECT_FALSE(askedTwice);
    return chosen;
}

TEST(QtFilePickerUiTests, ThePortalsChooserPicksTheLocalFilesToSend) {
    fernlatch::testing::PrivateSessionBus bus;
    fernlatch::testing::TempHome home;
    const QString address = QString::fromStdString(bus.address());
    const QStringList uris = {"file:///home/u/holiday%20photo.jpg", "file:///home/u/notes.txt",
                              "https://example.org/remote.txt"};
    const fs::path pictures = home.home() / "Pictures";
    fs::create_directories(pictures);
    struct Case {
        const char* what;
        uint code;
        fs::path folder;
        std::vector<fs::path> chosen;
        fs::path shownFolder;
    };
    const Case cases[] = {
        {"chosen", 0, pictures, {"/home/u/holiday photo.jpg", "/home/u/notes.txt"}, pictures},
        {"cancelled", 1, pictures, {}, pictures},
        {"failed", 2, pictures, {}, pictures},
        {"the last folder is gone",
         0,
         home.home() / "gone",
         {"/home/u/holiday photo.jpg", "/home/u/notes.txt"},
         home.home()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileChooser portal(address, c.code, uris);
        QtFilePicker picker(QDBusConnection::connectToBus(address, QString::fromLatin1(c.what)));
        EXPECT_EQ(choose(picker, c.folder), c.chosen);
        EXPECT_EQ(portal.title(), "Send to Pixel 8");
        const QVariantMap options = portal.options();
        EXPECT_EQ(options.value("accept_label").toString(), "Send");
        EXPECT_TRUE(options.value("multiple").toBool());
        EXPECT_FALSE(options.value("directory").toBool());
        EXPECT_EQ(options.value("current_folder").toByteArray(),
                  QByteArray::fromStdString(c.shownFolder.string()) + '\0');
    }
}

// Without a portal: the toolkit's own dialog, never a platform one, so that it is drawn with the
// program's palette, dark in the dark appearance.
TEST(QtFilePickerUiTests, WithoutAPortalTheToolkitsDialogChoosesInTheProgramsAppearance) {
    fernlatch::testing::PrivateSessionBus bus;
    fernlatch::testing::TempHome home;
    const fs::path file = testing::touch(home.home() / "notes.txt");
    ostrel::testing::AppearanceScope dark(platform::Appearance::dark);
    const QPalette before = QApplication::palette();
    {
        QObject program;
        ostrel::useThemeApplicationPalette(program);
        QFileDialog* shown = nullptr;
        QColor window;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (shown == nullptr) return;
            poll.stop();
            EXPECT_TRUE(shown->testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(shown->fileMode(), QFileDialog::ExistingFiles);
            window = shown->palette().color(QPalette::Window);
            // Typed, as the user would: a selection made by the program waits for the folder to be read,
            // and is ignored while the name field has the focus.
            shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("notes.txt"));
            QMetaObject::invokeMethod(shown, "accept");
        });
        poll.start(20);
        QtFilePicker picker(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "no portal"));
        EXPECT_EQ(choose(picker, home.home()), std::vector<fs::path>{file});
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(window, Theme::windowBg.resolved()) << "the dark window colour";
    }
    QApplication::setPalette(before);
}

// The dialog comes above the popover that asked for it (a window that stays on top, as the popover does)
// without belonging to it, says what it does, and starts in the last folder or, that gone, at home: never
// in the program's working folder.
TEST(QtFilePickerUiTests, WithoutAPortalTheDialogIsTitledForThePhoneAboveThePopoverInTheLastFolderOrAtHome) {
    fernlatch::testing::PrivateSessionBus bus;
    fernlatch::testing::TempHome home;
    const fs::path documents = home.home() / "Documents";
    fs::create_directories(documents);
    QWidget popover(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popover.resize(360, 300);
    popover.show();
    popover.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover, waitMs));

    struct Case {
        const char* what;
        fs::path folder;
        QString shown;
    };
    const Case cases[] = {
        {"the last folder", documents, QString::fromStdString(documents.string())},
        {"the last folder is gone", documents / "gone", QString::fromStdString(home.home().string())}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        popover.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&popover, waitMs));
        QtFilePicker picker(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), c.what));
        QTimer poll;
        bool looked = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (shown == nullptr) return;
            poll.stop();
            looked = true;
            EXPECT_EQ(shown->windowTitle(), "Send to Pixel 8");
            EXPECT_EQ(shown->directory().absolutePath(), c.shown);
            EXPECT_TRUE(shown->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(shown->windowHandle()->transientParent(), popover.windowHandle());
            EXPECT_EQ(shown->parentWidget(), nullptr) << "owned by the popover, it would close with it";
            QMetaObject::invokeMethod(shown, "reject");
        });
        poll.start(20);
        EXPECT_EQ(choose(picker, c.folder), std::vector<fs::path>{});
        EXPECT_TRUE(looked);
    }
}

}  // namespace
}  // namespace fernlatch::menu

#include "QtFilePickerUiTests.moc"
