// The welcome window on the test's X server, in the program's composition with the real receive service
// on a loopback port and a phone played by the test: the phone reads the pairing QR code from a
// screenshot of the window, and the window's buttons, keys and dots drive the pairing. The advertisement
// is watched in an mDNS namespace of the test's own (Support/AvahiNamespace.h: root, dbus-daemon and
// avahi-daemon, else the test fails); the other tests keep avahi clients away from the machine's daemon.
// Pictures of every step in both appearances go to <build>/Tests/gallery/{light,dark}/welcome-*.png.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextDocumentFragment>
#include <QUrl>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "DesktopPlatform/ApplicationIcon.h"
#include "DesktopPlatform/MainQueue.h"
#include "FernLatchAppTests/AppTesting.h"
#include "FernLatchAppTests/SettingsTesting.h"
#include "FernLatchAppTests/ShownWords.h"
#include "FernLatchMenu/DesignSystem/NoticeCard.h"
#include "FernLatchMenu/Services/ClipboardService.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/ReceiveApproval.h"
#include "FernLatchMenu/Services/ReceiverController.h"
#include "FernLatchMenu/Windows/Welcome/DigitRow.h"
#include "FernLatchMenu/Windows/Welcome/PairOptionsCard.h"
#include "FernLatchMenu/Windows/Welcome/QRTile.h"
#include "FernLatchMenu/Windows/Welcome/StepDots.h"
#include "FernLatchMenu/Windows/Welcome/WelcomeView.h"
#include "FernLatchMenuTests/MenuTesting.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/Painting.h"
#include "Ostrel/ThemeLabel.h"
#include "OstrelTests/ColourChecks.h"
#include "OstrelTests/KitRendering.h"
#include "OstrelUpdatesTests/PaneRendering.h"
#include "Platform/Base64.h"
#include "Platform/SecureFile.h"
#include "Support/AvahiNamespace.h"
#include "Support/Ports.h"
#include "SupportCore/PhonePairing.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/QRReader.h"
#include "SupportQt/CutTexts.h"
#include "SupportQt/FocusMarks.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitMs;
using fernlatch::testing::waitUntil;

using namespace std::chrono_literals;
using fernlatch::testing::AvahiNamespace;
using fernlatch::testing::canListenOn;
using fernlatch::testing::freePort;
using fernlatch::testing::PhonePairing;
using fernlatch::testing::PhoneSender;
using fernlatch::testing::QRReader;
using testing::Composition;
using testing::ProgramHome;
using Case = PairController::Phase::Case;

// How soon the step dots finish their slide: the slide is short, and a step's dots do not lag behind it.
constexpr int dotsSlideMs = 2000;

// Whether a connection to 127.0.0.1:port is accepted.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

RgbaImage rgba(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    Bytes bytes;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = pixels.constScanLine(y);
        bytes.insert(bytes.end(), row, row + static_cast<std::ptrdiff_t>(pixels.width()) * 4);
    }
    return {static_cast<std::size_t>(pixels.width()), static_cast<std::size_t>(pixels.height()), std::move(bytes)};
}

QString spaced(const std::string& code) {
    return DigitRow::spokenName(QString(), QString::fromStdString(code)).mid(1);
}

class DecliningPrompt : public ApprovalPrompt {
public:
    void show(const Offer&, std::function<void(bool)> answer) override { answer(false); }
    void close() override {}
};

class SilentSounds : public platform::SoundPlayer {
public:
    void play(platform::EventSound) override {}
};

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// Public, so that a table of test steps can reach it.
class WelcomeWindowUiTests : public ::testing::Test {
public:
    ~WelcomeWindowUiTests() override { shutDown(); }

    // Ends the program's composition: the root and its windows (whose pairings give the port back to
    // the receive service), then the receive service, then the state it used.
    void shutDown() {
        if (!app_) return;
        app_->root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        receiver_.reset();
        approval_.reset();
        peerSync_.reset();
        clipboard_.reset();
        app_.reset();
    }

    PairController::Settings pairingSettings() {
        return {.port = pairingPort_,
                .listenTimeout = 120s,
                .bindRetry = {40, 5ms},
                .deviceInfo =
                    [] {
                        return DeviceInfo{"lo", "127.0.0.1", "127.0.0.0/8", "00:00:00:00:00:00", "host"};
                    },
                .runtime = &runtime_};
    }

    // A start of the program with the real receive service on port_ and `pairing` for the welcome window.
    void launch(PairController::Settings pairing) {
        app_ = std::make_unique<Composition>(home_, testing::Services::recording, platform::Clock::system(),
                                             TrayShellFactory{}, [&](CompositionRoot::Parts& parts) {
                                                 peerSync_.emplace(parts.appState, *parts.notifier);
                                                 clipboard_.emplace(parts.clips, parts.preferences, *parts.notifier,
                                                                    pasteboard_, parts.appState.identity(), *peerSync_);
                                                 approval_.emplace(parts.preferences, prompt_, sounds_);
                                                 receiver_.emplace(parts.appState, *clipboard_, *peerSync_, *approval_,
                                                                   *parts.notifier, port_, runtime_);
                                                 parts.receiver = &*receiver_;
                                                 parts.pairing = std::move(pairing);
                                             });
        app_->root->applicationDidFinishLaunching();
    }
    void launch() { launch(pairingSettings()); }

    QWidget* window() const {
        ostrel::HostedWindow* hosted = app_->root->welcomeWindow();
        return hosted != nullptr ? hosted->window() : nullptr;
    }
    WelcomeView& view() const { return *window()->findChild<WelcomeView*>(QStringLiteral("welcomeView")); }

    // The shown widget of that name; a step just left may still be waiting for its deletion.
    template <class T = QWidget>
    T* find(const char* name) const {
        for (T* widget : view().findChildren<T*>(QString::fromLatin1(name))) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }

    QString label(const char* name) const {
        auto* shown = find<ostrel::ThemeLabel>(name);
        return shown != nullptr ? shown->text() : QStringLiteral("<none>");
    }

    // The footer's buttons, left to right, by their titles.
    QStringList buttonTitles() const {
        QStringList titles;
        for (auto* button :
             view().findChild<QWidget*>(QStringLiteral("welcomeFooter"))->findChildren<ostrel::StyledButton*>()) {
            if (button->isVisible()) titles.append(button->text());
        }
        return titles;
    }

    void press(const QString& title) const {
        for (auto* button : view().findChildren<ostrel::StyledButton*>()) {
            if (button->isVisible() && button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    // A key as the keyboard gives it: to the control that has the focus in the active window.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), waitMs));
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window(), key,
                        modifiers);
    }
    void pressReturn() const { pressKey(Qt::Key_Return); }

    // The title of the button that has the focus; none when another control or no control has it.
    static QString focusedButton() {
        const auto* button = qobject_cast<const QAbstractButton*>(QApplication::focusWidget());
        return button != nullptr ? button->text() : QString();
    }

    // Presses Tab until the button titled so has the focus.
    void tabTo(const QString& title) const {
        for (int press = 0; press < 20 && focusedButton() != title; ++press) pressKey(Qt::Key_Tab);
        ASSERT_EQ(focusedButton(), title);
    }

    QAbstractButton* dot(int step) const { return view().findChild<StepDots*>()->dot(step); }

    // From the intro to the open pairing, its QR code and short code on screen.
    void openPairing() {
        press("Get started");
        openPairingFromGetApp();
    }

    void openPairingFromGetApp() {
        press("Continue");
        ASSERT_EQ(view().step(), 2);
        ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    }

    // The phone reads the window as its camera would: from the screen.
    PhonePairing scanWindow() const {
        std::optional<PhonePairing> phone;
        EXPECT_TRUE(waitUntil([&] {
            const QImage shot = window()->screen()->grabWindow(window()->winId()).toImage();
            try {
                phone.emplace(PhonePairing::fromQrImage(rgba(shot)));
            } catch (const std::exception&) {
            }
            return phone.has_value();
        })) << "no pairing code on the screen";
        return phone ? *phone : PhonePairing::fromQrImage(rgba(view().pairing().phase.value().qr));
    }

    // The phone introduces itself; returns once the window has moved on.
    void introduce(const PhonePairing& phone) {
        auto sent = std::async(std::launch::async, [&] { return phone.sendIntroduction(); });
        ASSERT_TRUE(waitUntil([&] { return view().pairing().phase.value().kind != Case::awaiting; }));
        EXPECT_EQ(sent.get(), Bytes{});
    }

    PhonePairing phoneFromController() const {
        return PhonePairing::fromQrImage(rgba(view().pairing().phase.value().qr));
    }

    // Advertisers made outside a namespace look for the daemon where a later namespace's will be.
    fernlatch::testing::SystemBusScope systemBus_{AvahiNamespace::processBusAddress()};
    ProgramHome home_;
    // The share helper the closing step asks: its entry is on unless a test says otherwise.
    testing::FakeShareTool shareTool_{home_.home.root(), "+ com.pellwick.fernlatch.share"};
    platform::CoreRuntime runtime_{2};
    const std::uint16_t port_ = freePort();
    const std::uint16_t pairingPort_ = freePort();
    menu::testing::ScriptedPasteboard pasteboard_;
    DecliningPrompt prompt_;
    SilentSounds sounds_;
    std::optional<ClipboardService> clipboard_;
    std::optional<PeerSync> peerSync_;
    std::optional<ReceiveApproval> approval_;
    std::optional<ReceiverController> receiver_;
    std::unique_ptr<Composition> app_;
};

TEST_F(WelcomeWindowUiTests, AFirstStartPairsThePhoneThatScansTheWindowOnceTheUserSaysTheDigitsMatch) {
    launch();
    AppState& state = app_->appState;
    EXPECT_EQ(state.receiveStatus().value(),
              AppState::ReceiveStatus::error(std::string(ReceiverController::noUsablePeers)));
    ASSERT_NE(window(), nullptr) << "no welcome on a first start without a phone";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), waitMs));
    EXPECT_EQ(view().step(), 0);
    EXPECT_EQ(buttonTitles(), QStringList{"Get started"});
    EXPECT_FALSE(dot(1)->isVisible());

    pressReturn();  // "Get started" is the default button
    EXPECT_EQ(view().step(), 1);
    EXPECT_EQ(buttonTitles(), (QStringList{"Back", "Continue"}));
    press("Continue");
    EXPECT_EQ(view().step(), 2);
    EXPECT_NE(find("startPlaceholder"), nullptr) << "the placeholder shows until the pairing is open";
    ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    EXPECT_EQ(buttonTitles(), QStringList{"Back"});
    // No announcement daemon answers here: the short code, which no phone could use, gives way to the QR
    // code alone.
    EXPECT_TRUE(waitUntil([&] { return find("pairingCode") == nullptr; }));
    // ...and the hint says what would bring the typed code back.
    EXPECT_EQ(label("pairHint"),
              "Open FernLatch on your phone, tap Pair with a Mac, then scan the code. To type a "
              "code, install or start avahi-daemon, then press Back and Continue.");

    const PhonePairing phone = scanWindow();
    EXPECT_EQ(phone.target().host, "127.0.0.1");
    EXPECT_EQ(phone.target().port, pairingPort_);
    introduce(phone);
    ASSERT_EQ(view().step(), 3);
    EXPECT_EQ(label("confirmTitle"), "Does Pixel 8/Work show the same\u00A0code?");
    EXPECT_EQ(find("confirmationCode")->accessibleName(), "Code " + spaced(phone.confirmationCode()));
    EXPECT_EQ(buttonTitles(), (QStringList{"They don't match", "They match"}));
    EXPECT_TRUE(state.peers().value().empty()) << "stored before the user compared the codes";

    // A Return held down since before the codes appeared confirms nothing.
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), waitMs));
    EXPECT_EQ(focusedButton(), "They match");
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), /*autorep=*/true);
    QApplication::sendEvent(QApplication::focusWidget(), &held);
    EXPECT_EQ(view().step(), 3);
    EXPECT_EQ(view().pairing().phase.value().kind, Case::confirm);
    pressReturn();  // "They match"
    ASSERT_EQ(view().step(), WelcomeView::doneStep);
    EXPECT_EQ(label("doneTitle"), "Pixel 8/Work is\u00A0paired");
    EXPECT_EQ(label("doneFolder"), "Files you receive land in Downloads \u203A FernLatch.");
    EXPECT_EQ(buttonTitles(), QStringList{"Finish"});
    // The share helper's entry is on: nothing to add to the file managers' menus.
    ASSERT_TRUE(waitUntil([&] { return view().shareChecked(); }));
    EXPECT_EQ(view().shareEnabled(), true);
    EXPECT_EQ(find("shareMenuHint"), nullptr);
    const std::vector<PeerRecord> stored = PeerStore(home_.folders().support).loadBook().peers;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].peer_pubkey, platform::base64Encode(phone.staticKey().publicKey().raw()));
    EXPECT_EQ(stored[0].peer_hostname, "Pixel 8/Work");
    ASSERT_TRUE(waitUntil([&] { return state.receiveStatus().value() == AppState::ReceiveStatus::listening(port_); }))
        << "the receive service does not listen again";
    EXPECT_TRUE(waitUntil([&] { return accepts(port_); }));

    press("Finish");
    EXPECT_TRUE(app_->preferences.welcomeCompleted.value());
    EXPECT_EQ(app_->root->welcomeWindow(), nullptr);
}

TEST_F(WelcomeWindowUiTests, APhonesNameIsShownAndStoredCleanedAndBounded) {
    launch();
    ASSERT_NE(window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), waitMs));
    openPairing();
    PhonePairing phone = scanWindow();
    std::string sent = "invoice\u202Efdp.exe\nnext line ";
    sent += std::string(3000, 'x');
    phone.setHostname(sent);
    introduce(phone);
    const std::string shown = "invoicefdp.exe next line " + std::string(15, 'x');  // 40 characters

    ASSERT_EQ(view().step(), 3);
    EXPECT_EQ(label("confirmTitle"), QString::fromStdString("Does " + shown + " show the same\u00A0code?"));
    press("They match");
    ASSERT_EQ(view().step(), WelcomeView::doneStep);
    EXPECT_EQ(label("doneTitle"), QString::fromStdString(shown + " is\u00A0paired"));
    const std::vector<PeerRecord> stored = PeerStore(home_.folders().support).loadBook().peers;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].peer_hostname, shown);
}

TEST_F(WelcomeWindowUiTests, AMismatchAndATimeoutEachShowTheirNoticeAndTryAgainOpensANewPairing) {
    struct Way {
        std::string name;
        std::chrono::milliseconds timeout;
        std::function<void(WelcomeWindowUiTests&)> act;
        QString title;
        QString message;
        QString toolTip;
    };
    const std::vector<Way> ways{
        {"codes differ", 120000ms,
         [](auto& t) {
             t.introduce(t.phoneFromController());
             t.press("They don't match");
         },
         "The codes didn't match", "Nothing was saved. Start again and compare the four digits on both screens.",
         "pairing aborted \u2014 codes did not match"},
        {"no phone answers", 300ms,
         [](auto& t) { ASSERT_TRUE(waitUntil([&] { return t.find("failureNotice") != nullptr; })); },
         "Pairing didn't finish", "Check that your phone and computer are on the same Wi-Fi, then try again.",
         "pair-mode timeout"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto settings = pairingSettings();
        settings.listenTimeout = way.timeout;
        launch(settings);
        openPairing();
        const QImage firstCode = view().pairing().phase.value().qr;
        way.act(*this);
        EXPECT_EQ(view().step(), 2);
        auto* notice = find<NoticeCard>("failureNotice");
        ASSERT_NE(notice, nullptr);
        QStringList texts;
        for (auto* text : notice->findChildren<QLabel*>()) texts.append(text->text());
        EXPECT_TRUE(texts.contains(way.title)) << texts.join("|").toStdString();
        EXPECT_EQ(notice->shownMessageLines().join(" "), way.message);
        EXPECT_EQ(QTextDocumentFragment::fromHtml(notice->toolTip()).toPlainText(), way.toolTip);
        EXPECT_EQ(notice->width(), 440);
        EXPECT_TRUE(PeerStore(home_.folders().support).loadBook().peers.empty());
        EXPECT_TRUE(waitUntil([&] { return canListenOn(pairingPort_); })) << "the pairing listener keeps the port";

        // Back and Continue show the same notice: only "Try again" opens a new pairing.
        press("Back");
        press("Continue");
        EXPECT_NE(find("failureNotice"), nullptr);
        press("Try again");
        ASSERT_EQ(view().pairing().phase.value().kind, Case::awaiting);
        ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
        EXPECT_NE(view().pairing().phase.value().qr, firstCode);
        shutDown();
    }
}

TEST_F(WelcomeWindowUiTests, ClosingTheWindowMidPairingWithdrawsTheAdvertisementAndGivesThePortBack) {
    static constexpr char type[] = "_fernlatch-pair._tcp";
    AvahiNamespace mdns;
    launch();
    QImage firstCode;
    {
        // The advertiser's thread starts here, so it lives in the namespace.
        AvahiNamespace::Entered inside(mdns);
        openPairing();
        firstCode = view().pairing().phase.value().qr;
    }
    const auto seen = mdns.waitFor(type, [](const auto& services) { return !services.empty(); });
    ASSERT_EQ(seen.size(), 1u) << mdns.daemonLog();
    EXPECT_TRUE(waitUntil([&] { return !canListenOn(pairingPort_); })) << "the pairing listener does not listen";

    window()->close();
    EXPECT_TRUE(mdns.waitFor(type, [](const auto& services) { return services.empty(); }).empty());
    // The listener closes its socket on its own strand, just after the cancel.
    EXPECT_TRUE(waitUntil([&] { return canListenOn(pairingPort_); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    app_->root->router().showWelcome(true);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(view().step(), 1);
    {
        AvahiNamespace::Entered inside(mdns);
        press("Continue");
        ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    }
    const std::string code = view().pairing().shortCode.value();
    EXPECT_EQ(code.size(), 4u);
    EXPECT_EQ(find("pairingCode")->accessibleName(), "Pairing code " + spaced(code));
    EXPECT_NE(view().pairing().phase.value().qr, firstCode) << "not a new pairing";
    const auto again = mdns.waitFor(type, [](const auto& services) { return !services.empty(); });
    ASSERT_EQ(again.size(), 1u);
    // A phone that types the code shown finds this pairing's advertisement.
    EXPECT_NO_THROW(PhonePairing::fromTxtRecord(again[0].txt, static_cast<std::uint16_t>(again[0].port), code));
    window()->close();
}

TEST_F(WelcomeWindowUiTests, TheFooterAndTheDotsFollowTheStepsAndASecondPhonePairsWithoutClosingTheWindow) {
    launch();
    // Opened to add a phone: no intro, no "Back", "Continue" by Return.
    window()->close();
    app_->root->router().showWelcome(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), waitMs));
    EXPECT_EQ(view().step(), 1);
    EXPECT_EQ(buttonTitles(), QStringList{"Continue"});
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(dot(i)->accessibleName(), QStringLiteral("Step %1 of 3").arg(i));
    EXPECT_EQ(dot(1)->width(), 20);
    EXPECT_EQ(dot(2)->width(), 6);
    EXPECT_FALSE(dot(1)->isEnabled());
    pressReturn();
    ASSERT_EQ(view().step(), 2);
    ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dot(2)->width() == 20 && dot(1)->width() == 6; }, dotsSlideMs))
        << "the dots slide";
    EXPECT_TRUE(dot(1)->isEnabled());
    EXPECT_FALSE(dot(2)->isEnabled());
    EXPECT_FALSE(dot(3)->isEnabled());

    pressReturn();  // the pairing step has no default button
    EXPECT_EQ(view().step(), 2);
    EXPECT_EQ(view().pairing().phase.value().kind, Case::awaiting);

    // Dot 1 cancels the open pairing.
    QTest::mouseClick(dot(1), Qt::LeftButton);
    EXPECT_EQ(view().step(), 1);
    EXPECT_EQ(view().pairing().phase.value().kind, Case::idle);
    EXPECT_TRUE(waitUntil([&] { return canListenOn(pairingPort_); }));

    press("Continue");
    ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    const PhonePairing first = phoneFromController();
    introduce(first);
    ASSERT_EQ(view().step(), 3);
    EXPECT_FALSE(dot(3)->isEnabled());
    // Dot 2 shows the codes again and leaves the comparison open.
    QTest::mouseClick(dot(2), Qt::LeftButton);
    EXPECT_EQ(view().step(), 2);
    EXPECT_EQ(view().pairing().phase.value().kind, Case::confirm);
    EXPECT_NE(find("pairOptionsCard"), nullptr);
    EXPECT_EQ(buttonTitles(), QStringList{"Back"});
    view().pairing().confirmMatches();
    ASSERT_EQ(view().step(), WelcomeView::doneStep);
    EXPECT_TRUE(dot(1)->isEnabled());
    EXPECT_TRUE(dot(2)->isEnabled());
    EXPECT_FALSE(dot(3)->isEnabled());

    // Back to the pairing step after a phone was saved: a new pairing, for the next phone.
    QTest::mouseClick(dot(2), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    const PhonePairing second = phoneFromController();
    EXPECT_NE(second.target().secret, first.target().secret);
    introduce(second);
    ASSERT_EQ(view().step(), 3);
    press("They match");
    ASSERT_EQ(view().step(), WelcomeView::doneStep);
    // The simulated phones share a name and an address, so the peer file takes the second for the first.
    const std::vector<PeerRecord> stored = PeerStore(home_.folders().support).loadBook().peers;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].peer_pubkey, platform::base64Encode(second.staticKey().publicKey().raw()));
}

// The title, on two lines with this desktop's words, starts below the icon's glow.
TEST_F(WelcomeWindowUiTests, TheIntroTitleStartsBelowTheIconsGlow) {
    launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), waitMs));
    ASSERT_EQ(view().step(), 0);
    QCoreApplication::processEvents();
    const auto* glow = view().findChild<ostrel::ShadowBehind*>();
    ASSERT_NE(glow, nullptr);
    const QLabel* title = nullptr;
    for (const QLabel* label : view().findChildren<QLabel*>()) {
        if (label->text().startsWith("Your computer and your phone")) title = label;
    }
    ASSERT_NE(title, nullptr);
    EXPECT_LE(glow->mapTo(window(), QPoint(0, glow->height())).y(), title->mapTo(window(), QPoint(0, 0)).y());
    EXPECT_EQ(fernlatch::testing::cutTexts(*window()), QStringList());
}

// The dots are for the pointer: Tab passes them by, and every control it reaches shows it has the focus.
TEST_F(WelcomeWindowUiTests, TabPassesTheDotsByAndEveryControlItReachesShowsItHasTheFocus) {
    launch();
    window()->close();
    app_->root->router().showWelcome(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), waitMs));
    pressReturn();
    ASSERT_EQ(view().step(), 2);
    ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    EXPECT_TRUE(dot(1)->isEnabled());

    const QList<fernlatch::testing::FocusStop> stops = fernlatch::testing::tabRound(*window());
    const QStringList names = fernlatch::testing::stopNames(stops);
    EXPECT_EQ(names, QStringList{"Back"});
    for (const auto& stop : stops) EXPECT_TRUE(stop.marked) << stop.name.toStdString() << " shows no focus mark";
}

// Each step hands the focus to its primary button; Return and Space press the button that has the focus,
// whichever it is; Escape and Ctrl+W close the window as its close button does, ending the pairing.
TEST_F(WelcomeWindowUiTests, TheKeyboardAloneWalksTheStepsAndEscapeOrCtrlWClosesTheWindow) {
    launch();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), waitMs));
    EXPECT_EQ(focusedButton(), "Get started") << "the window opens with the focus on its primary button";
    pressReturn();
    ASSERT_EQ(view().step(), 1);
    EXPECT_EQ(focusedButton(), "Continue");
    tabTo("Back");
    pressReturn();
    ASSERT_EQ(view().step(), 0) << "Return pressed the step's primary button, not the focused one";
    EXPECT_EQ(focusedButton(), "Get started");
    pressKey(Qt::Key_Space);
    ASSERT_EQ(view().step(), 1);
    pressReturn();
    ASSERT_EQ(view().step(), 2);
    ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    EXPECT_EQ(focusedButton(), QString()) << "the pairing step has no primary button: Return presses nothing";
    pressReturn();
    EXPECT_EQ(view().step(), 2);
    EXPECT_EQ(view().pairing().phase.value().kind, Case::awaiting);

    pressKey(Qt::Key_Escape);
    EXPECT_EQ(app_->root->welcomeWindow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return canListenOn(pairingPort_); })) << "the pairing goes on";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    app_->root->router().showWelcome(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), waitMs));
    pressKey(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(app_->root->welcomeWindow(), nullptr);
}

TEST_F(WelcomeWindowUiTests, TheLinkOpensTheProductPageAndOpenSettingsTheUsersApplicationEntries) {
    shareTool_.answer("- com.pellwick.fernlatch.share");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    launch();
    press("Get started");
    auto* link = find<QAbstractButton>("webAddressLink");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "pellwick.com/fernlatch");
    EXPECT_EQ(find("webAddressCode")->accessibleName(), "QR code");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), waitMs));
    std::string scanned;
    EXPECT_TRUE(waitUntil([&] {
        try {
            scanned = asText(QRReader::decode(rgba(window()->screen()->grabWindow(window()->winId()).toImage())));
        } catch (const QRRendererError&) {
        }
        return !scanned.empty();
    }));
    EXPECT_EQ(scanned, "https://pellwick.com/fernlatch");
    QTest::mouseClick(link, Qt::LeftButton);

    openPairingFromGetApp();
    introduce(phoneFromController());
    press("They match");
    ASSERT_EQ(view().step(), WelcomeView::doneStep);
    // Offered because the share helper's entry is switched off.
    ASSERT_TRUE(waitUntil([&] { return find<QAbstractButton>("openSettingsButton") != nullptr; }));
    EXPECT_EQ(label("shareMenuTitle"), "Add FernLatch to the right-click menu");
    QTest::mouseClick(find<QAbstractButton>("openSettingsButton"), Qt::LeftButton);
    // Return on the focused "Open Folder" opens the folder again: it does not finish the window.
    tabTo("Open Folder");
    pressReturn();
    EXPECT_EQ(view().step(), WelcomeView::doneStep);
    EXPECT_FALSE(app_->preferences.welcomeCompleted.value());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QUrl entries = QUrl::fromLocalFile(QString::fromStdString((home_.home.dataHome() / "applications").string()));
    EXPECT_EQ(catcher.opened, (std::vector<QUrl>{QUrl("https://pellwick.com/fernlatch"), entries, entries}));
}

// Adding a phone while one is paired: the pairing listens on a port of its own, so the phone already paired
// still sends files and texts while the pairing step is open, and a stranger's connection does not end it.
TEST_F(WelcomeWindowUiTests, WhileAPhoneIsAddedThePairedOneStillSends) {
    launch();
    press("Get started");
    openPairingFromGetApp();
    const PhonePairing first = phoneFromController();
    introduce(first);
    press("They match");
    const auto listening = [&] {
        return app_->appState.receiveStatus().value() == AppState::ReceiveStatus::listening(port_) && accepts(port_);
    };
    ASSERT_TRUE(waitUntil(listening));
    QTest::mouseClick(dot(1), Qt::LeftButton);
    press("Continue");
    ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    ASSERT_EQ(view().pairing().phase.value().kind, Case::awaiting);
    EXPECT_EQ(app_->appState.receiveStatus().value(), AppState::ReceiveStatus::listening(port_));

    const platform::X25519PublicKey desktopKey = app_->appState.keyVault().loadOrCreate().publicKey();
    const Bytes photo(20'000, 7);
    auto sent = std::async(std::launch::async, [&] {
        return PhoneSender(first.staticKey(), desktopKey, port_).sendFile({"photo.jpg", photo});
    });
    ASSERT_TRUE(waitUntil([&] { return sent.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(sent.get().resume.has_value()) << "the receive service did not take the file";
    const std::filesystem::path landed = app_->preferences.saveFolder.value() / "photo.jpg";
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(landed); }));
    EXPECT_EQ(platform::SecureFile::readAll(landed), photo);

    // A stranger on the pairing port: turned away, the pairing stays open for the new phone.
    auto stranger = std::async(std::launch::async, [&] {
        return PhonePairing::exchange("127.0.0.1", pairingPort_, fromHex("00000020" + std::string(64, '7')), true);
    });
    ASSERT_TRUE(waitUntil([&] { return stranger.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(stranger.get(), Bytes{});
    const PhonePairing second = phoneFromController();
    introduce(second);
    EXPECT_EQ(view().pairing().phase.value().code, second.confirmationCode());
    press("They match");
    EXPECT_EQ(view().step(), WelcomeView::doneStep);
    EXPECT_TRUE(waitUntil(listening)) << app_->appState.receiveStatus().value().message();
}

// What the steps make of the phases the controller may publish, set here directly.
TEST_F(WelcomeWindowUiTests, OnlyTheControllersMismatchTextReadsAsAMismatchAndNamesAreShownAsSent) {
    using Phase = PairController::Phase;
    launch();
    Pairing& pairing = view().pairing();
    press("Get started");

    struct Failure {
        std::string message;
        QString title;
    };
    for (const Failure& failure :
         {Failure{"pairing aborted \u2014 codes did not match", "The codes didn't match"},
          Failure{"Pairing aborted \u2014 codes Did not match", "Pairing didn't finish"},
          Failure{"pair-mode timeout", "Pairing didn't finish"},
          Failure{"save peer: PeerRecord write failed: No space left on device", "Pairing didn't finish"}}) {
        SCOPED_TRACE(failure.message);
        pairing.phase = Phase::failed(failure.message);
        press("Continue");
        auto* notice = find<NoticeCard>("failureNotice");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->findChildren<QLabel*>().front()->text(), failure.title);
        EXPECT_EQ(QTextDocumentFragment::fromHtml(notice->toolTip()).toPlainText().toStdString(), failure.message);
        press("Back");
    }

    // Four equal digits from a phone without a name.
    pairing.phase = Phase::confirm(QImage(), {}, "7777", "");
    ASSERT_EQ(view().step(), 3);
    EXPECT_EQ(label("confirmTitle"), "Does  show the same\u00A0code?");
    EXPECT_EQ(find("confirmationCode")->accessibleName(), "Code 7 7 7 7");
    EXPECT_EQ(find("confirmationCode")->width(), 4 * 68 + 3 * 12);
    pairing.phase = Phase::saved("");
    ASSERT_EQ(view().step(), WelcomeView::doneStep);
    EXPECT_EQ(label("doneTitle"), " is\u00A0paired");
    pairing.phase = Phase::saved("<b>Pixel</b>");
    EXPECT_EQ(label("doneTitle"), "<b>Pixel</b> is\u00A0paired");
    EXPECT_EQ(find<QLabel>("doneTitle")->textFormat(), Qt::PlainText);
    pairing.phase = Phase::idle();
    EXPECT_EQ(view().step(), WelcomeView::doneStep);
    EXPECT_EQ(label("doneTitle"), "Your phone is\u00A0paired");
}

// Writes <build>/Tests/gallery/{light,dark}/welcome-<step>.png for every step and notice, none of which shows
// a word false on this desktop.
TEST_F(WelcomeWindowUiTests, GalleryOfTheSteps) {
    using namespace ostrel::testing;
    // The program's icon comes with its installation; a stand-in shows where it goes.
    const QIcon saved = QApplication::windowIcon();
    QApplication::setWindowIcon(platform::ApplicationIcon::load());
    const MotionScope still(false);  // the dots as they end, not half-way
    auto picture = [&](const QString& name) {
        testing::expectNoFalseWords(view(), name.toStdString());
        for (const auto& [appearance, folder] : {std::pair{platform::Appearance::light, QStringLiteral("light")},
                                                 std::pair{platform::Appearance::dark, QStringLiteral("dark")}}) {
            const AppearanceScope scope(appearance);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QImage image = renderAt(view(), 2.0, ostrel::Theme::windowBg.resolved());
            EXPECT_TRUE(image.save(galleryFolder(folder) + "/welcome-" + name + ".png"));
        }
    };

    auto settings = pairingSettings();
    settings.listenTimeout = 300ms;
    launch(settings);
    picture("intro");
    press("Get started");
    picture("get-app");
    press("Continue");
    picture("start-placeholder");
    ASSERT_TRUE(waitUntil([&] { return find("failureNotice") != nullptr; }));
    picture("failed");
    press("Try again");
    ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    // No announcement daemon answers here: the QR code alone, and the hint that says how to get the code.
    ASSERT_TRUE(waitUntil([&] { return find("pairingCode") == nullptr; }));
    picture("pairing-without-code");
    shutDown();

    launch();
    openPairing();
    picture("pairing");
    // And once as the X server shows the window, at its own scale.
    for (const auto& [appearance, folder] : {std::pair{platform::Appearance::light, QStringLiteral("light")},
                                             std::pair{platform::Appearance::dark, QStringLiteral("dark")}}) {
        const AppearanceScope scope(appearance);
        QCoreApplication::processEvents();
        window()->repaint();
        const QImage shot = window()->screen()->grabWindow(window()->winId()).toImage();
        EXPECT_TRUE(shot.save(galleryFolder(folder) + "/welcome-pairing-screen.png"));
    }
    introduce(phoneFromController());
    picture("confirm");
    press("They don't match");
    picture("mismatch");
    press("Try again");
    ASSERT_TRUE(waitUntil([&] { return find("pairOptionsCard") != nullptr; }));
    shareTool_.answer("- com.pellwick.fernlatch.share");  // so that the step offers the menu
    introduce(phoneFromController());
    press("They match");
    ASSERT_TRUE(waitUntil([&] { return find("shareMenuHint") != nullptr; }));
    picture("done");
    QApplication::setWindowIcon(saved);
}

// The two presentational pieces on their own: sizes, names, the grey placeholder and the unsmoothed code.
TEST(WelcomeCardsUiTests, TheQrTileAndThePairOptionsCard) {
    using namespace ostrel::testing;
    const AppearanceScope dark(platform::Appearance::dark);
    // Four modules: a code of 2 × 2 pixels, black on the diagonal.
    QImage code(2, 2, QImage::Format_RGB32);
    code.fill(Qt::white);
    code.setPixel(0, 0, qRgb(0, 0, 0));
    code.setPixel(1, 1, qRgb(0, 0, 0));

    QWidget host;
    auto* tile = new QRTile(code, false, &host);
    auto* placeholder = new QRTile(std::nullopt, true, &host);
    placeholder->move(220, 0);
    layOut(host, {430, 210});
    EXPECT_EQ(tile->size(), QSize(204, 204));
    EXPECT_EQ(placeholder->accessibleName(), "QR code");
    const QImage tiles = renderAt(host, 2.0, Qt::black);
    expectColour(pixelAt(tiles, {5, 102}), QColor(Qt::white));                        // white in the dark appearance
    expectColour(pixelAt(tiles, {14.5, 14.5}), QColor(Qt::black));                    // the first module
    expectColour(pixelAt(tiles, {101.5, 101.5}), QColor(Qt::black));                  // its last pixel: no smoothing
    expectColour(pixelAt(tiles, {102.5, 101.5}), QColor(Qt::white));                  // the next module's first
    expectColour(pixelAt(tiles, {220 + 30, 30}), ostrel::Theme::control.resolved());  // the placeholder

    struct Row {
        QString code;
        QString spoken;
        int width;
    };
    for (const Row& row : {Row{"4821", "Pairing code 4 8 2 1", 181}, Row{"7777", "Pairing code 7 7 7 7", 181},
                           Row{"", "Pairing code ", 0}}) {
        SCOPED_TRACE(row.code.toStdString());
        QWidget cardHost;
        auto* card = new PairOptionsCard(code, row.code, ostrel::Color::fixed(0x141414), ostrel::Color::fixed(0x6B6B6B),
                                         &cardHost);
        layOut(cardHost, {500, 300});
        auto* digits = card->findChild<DigitRow*>(QStringLiteral("pairingCode"));
        EXPECT_EQ(digits->accessibleName(), row.spoken);
        EXPECT_EQ(digits->size(), QSize(row.width, 148));
        EXPECT_EQ(card->width(), 473);
        const auto columns = card->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QList<int> heights;
        for (QWidget* column : columns) {
            if (column->width() == PairOptionsCard::columnWidth) heights.append(column->height());
        }
        ASSERT_EQ(heights.size(), 2);
        EXPECT_EQ(heights[0], heights[1]) << "the hints are not on one line";
        EXPECT_EQ(card->height(), heights[0]);
    }

    // In the dark the card, its digit boxes and its words follow the appearance; the code alone stays light,
    // as a camera needs it.
    QWidget cardHost;
    auto* card =
        new PairOptionsCard(code, QStringLiteral("4821"), ostrel::Theme::ink, ostrel::Theme::inkSecondary, &cardHost);
    layOut(cardHost, {500, 300});
    const QImage picture = renderAt(cardHost, 2.0, Qt::black);
    expectColour(pixelAt(picture, {30, 10}), ostrel::Theme::card.resolved());  // above the SCAN title
    QWidget* scan = nullptr;
    for (QWidget* part : card->findChildren<QWidget*>()) {
        if (part->size() == QSize(PairOptionsCard::qrSide, PairOptionsCard::qrSide)) scan = part;
    }
    ASSERT_NE(scan, nullptr);
    const QPoint codeAt = scan->mapTo(card, QPoint(0, 0));
    expectColour(pixelAt(picture, codeAt + QPointF(20, 20)), QColor(Qt::black));   // the first module
    expectColour(pixelAt(picture, codeAt + QPointF(128, 20)), QColor(Qt::white));  // a light one stays white
    const auto* digits = card->findChild<DigitRow*>(QStringLiteral("pairingCode"));
    const QPoint boxAt = digits->mapTo(card, QPoint(0, (148 - 56) / 2));
    expectColour(pixelAt(picture, boxAt + QPointF(20, 4)), ostrel::Color::adaptive(0xF2F2F2, 0x3A3B41).resolved());
}

}  // namespace
}  // namespace fernlatch::menu

#include "SupportQt/Waiting.h"
#include "WelcomeWindowUiTests.moc"
