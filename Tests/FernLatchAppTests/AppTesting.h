// The program's composition for in-process tests: the state and services main() makes, in a temporary
// home, with stand-ins that note every call for the parts that talk to the desktop and the phones.
//
//     ProgramHome home;
//     home.pair({phone("key-a", 1)});
//     Composition app(home);                 // a program's worth of state and its composition root
//     app.root->applicationDidFinishLaunching();
//     EXPECT_EQ(app.events, (Events{"claim", "notifier.setUp", ...}));
#pragma once

#include <QDBusConnection>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DesktopPlatform/XdgAutostartLoginItem.h"
#include "FernLatchCore/PeerRecord.h"
#include "FernLatchMenu/App/CompositionRoot.h"
#include "FernLatchMenu/App/DesktopServices.h"
#include "FernLatchMenu/DesignSystem/ThumbnailCache.h"
#include "FernLatchMenu/Services/PeerSync.h"
#include "FernLatchMenu/Services/PopoverSends.h"
#include "FernLatchMenu/Services/SendQueue.h"
#include "OstrelReportsTests/ReportsTesting.h"
#include "OstrelUpdatesTests/UpdateTestSupport.h"
#include "SupportMenu/MenuTestingNamespace.h"
#include "SupportMenu/Phones.h"
#include "SupportMenu/ProgramHome.h"
#include "SupportMenu/RecordingNotifier.h"

namespace fernlatch::menu::testing {

using Events = std::vector<std::string>;

class RecordingTray : public TrayShell {
public:
    explicit RecordingTray(Events& events) : events_(events) {}
    ~RecordingTray() override { events_.push_back("tray.gone"); }

    void build() override { events_.push_back("tray.build"); }
    void installMenusAndHotkeys() override { events_.push_back("tray.menusAndHotkeys"); }
    void registerClipHotkey(const HotkeyCombo& combo) override { registered.push_back(combo); }
    void showClips() override { events_.push_back("tray.showClips"); }
    void closePopover() override { events_.push_back("tray.closePopover"); }
    void togglePopover(const QString&) override { events_.push_back("tray.togglePopover"); }
    void sendClipboard() override { events_.push_back("tray.sendClipboard"); }

    std::vector<HotkeyCombo> registered;

private:
    Events& events_;
};

// Any one-call service of the launch: the receive controller, the outbox watcher, peer sync.
class RecordingService : public ReceiveControl, public OutboxControl, public UnpairNotices {
public:
    RecordingService(Events& events, std::string name) : events_(events), name_(std::move(name)) {}

    void start() override { events_.push_back(name_ + ".start"); }
    void stop() override { events_.push_back(name_ + ".stop"); }
    void restart() override { events_.push_back(name_ + ".restart"); }
    bool hasTransfers() const override { return transfers; }
    void queueUnpair(const PeerRecord& record) override { events_.push_back(name_ + ".queue " + record.peer_pubkey); }
    void flush() override { events_.push_back(name_ + ".flush"); }

    bool transfers = false;

private:
    Events& events_;
    std::string name_;
};

// Which services a composition gets: recording stand-ins (but a real send queue, idle unless a test
// sends), none (as a build without them), or the program's own on the process's session bus, with a clock
// of the test's, a receive port of the system's choice and the program's tray shell.
enum class Services { recording, none, desktop };

// What main() makes, on `home`. `makeTray`, when given, makes the tray instead of the recording one or
// the program's; `adjust` may change the parts before the root gets them (a real service, the
// pairing's port).
class Composition {
public:
    using Adjust = std::function<void(CompositionRoot::Parts&)>;

    explicit Composition(const ProgramHome& home, Services services = Services::recording,
                         platform::Clock& clock = platform::Clock::system(), TrayShellFactory makeTray = {},
                         const Adjust& adjust = {})
        : defaults(home.defaultsFile()), preferences(defaults), clips(home.folders().clipsFile()),
          appState(preferences, home.folders()),
          reports(ostrel::reports::testing::testConfig(), home.home.dataHome() / "Reports", makeDiagnostics()),
          notifier(events), receiver(events, "receiver"), outbox(events, "outbox"), peerSync(events, "peerSync"),
          sendPeerSync(appState, notifier), sendQueue(appState, sendPeerSync),
          popoverSends(sendQueue, appState, notifier, home.folders().support / PopoverSends::keptFolderName) {
        auto engine = std::make_unique<ostrel::updates::testing::FakeUpdateEngine>();
        CompositionRoot::Parts parts{.defaults = defaults,
                                     .preferences = preferences,
                                     .clips = clips,
                                     .appState = appState,
                                     .reports = reports,
                                     .updateEngine = ostrel::updates::testing::handOver(std::move(engine), updates),
                                     .claimSingleInstance = [this] { events.push_back("claim"); },
                                     .loginItem = loginItem};
        if (services == Services::desktop) {
            desktop = std::make_unique<DesktopServices>(preferences, clips, appState, home.folders(), reports,
                                                        QDBusConnection::sessionBus(), clock, 0);
            desktop->addTo(parts);
            parts.makeTray = makeTray ? std::move(makeTray) : desktop->trayFactory(thumbnails);
        }
        if (services == Services::recording) {
            parts.notifier = &notifier;
            parts.peerSync = &peerSync;
            parts.receiver = &receiver;
            parts.outboxWatcher = &outbox;
            parts.sends = &sendQueue;
            parts.makeTray = makeTray ? std::move(makeTray) : [this](const AppEnvironment& environment) {
                trayEnvironmentUpdater = &environment.updater;
                auto made = std::make_unique<RecordingTray>(events);
                tray = made.get();
                return std::unique_ptr<TrayShell>(std::move(made));
            };
        }
        if (adjust) adjust(parts);
        root = std::make_unique<CompositionRoot>(std::move(parts));
    }

    Events events;
    platform::DefaultsStore defaults;
    Preferences preferences;
    ClipHistory clips;
    AppState appState;
    ostrel::reports::testing::FakeDiagnosticSource* diagnostics = nullptr;  // owned by `reports`
    ostrel::reports::Reports reports;
    platform::XdgAutostartLoginItem loginItem;
    RecordingNotifier notifier;
    RecordingService receiver;
    RecordingService outbox;
    RecordingService peerSync;
    PeerSync sendPeerSync;  // what the send queue's jobs tell of declines and removals
    SendQueue sendQueue;
    PopoverSends popoverSends;                                      // the popover's sends on the queue
    ostrel::updates::testing::FakeUpdateEngine* updates = nullptr;  // owned by the root's updater
    RecordingTray* tray = nullptr;                                  // owned by the root
    ThumbnailCache thumbnails;
    std::unique_ptr<DesktopServices> desktop;  // with Services::desktop
    const ostrel::updates::Updater* trayEnvironmentUpdater = nullptr;
    std::unique_ptr<CompositionRoot> root;

private:
    std::unique_ptr<ostrel::reports::DiagnosticSource> makeDiagnostics() {
        auto source = std::make_unique<ostrel::reports::testing::FakeDiagnosticSource>();
        diagnostics = source.get();
        return source;
    }
};

}  // namespace fernlatch::menu::testing
