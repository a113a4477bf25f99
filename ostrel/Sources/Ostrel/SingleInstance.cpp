#include "Ostrel/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <QTimer>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

#include "DesktopPlatform/NamedSignalBridge.h"
#include "DesktopPlatform/TerminationSignals.h"
#include "Platform/AppIdentity.h"
#include "Platform/Log.h"
#include "Platform/NamedSignal.h"

namespace ostrel {

namespace {

using namespace fernlatch::platform;

const Logger& guardLog() {
    static const Logger logger("single-instance");
    return logger;
}

std::string claimName() {
    return std::string(AppIdentity::bundleIdentifier) + ".singleInstance.claim";
}

// The processes behind the connections on the session bus: a copy of this program in this session holds
// at least one, the observer of its claim.
std::set<pid_t> processesOnSessionBus() {
    std::set<pid_t> processes;
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus) return processes;
    const QStringList names = bus->registeredServiceNames().value();
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1Char(':'))) continue;
        auto pid = bus->servicePid(name);
        if (pid.isValid()) processes.insert(static_cast<pid_t>(pid.value()));
    }
    return processes;
}

// The older copies that still run once the grace period has passed: a copy that heard the claim has
// quit by then, and one that missed it is asked to quit now. Each is looked up afresh, so a process id
// taken over meanwhile by another process is left alone.
void terminateOlderCopies(const ProcessCopy& self) {
    for (pid_t pid : processesOnSessionBus()) {
        if (pid == self.pid) continue;
        auto copy = copyOfThisProgram(pid);
        if (!copy || !isNewer(self, *copy)) continue;
        guardLog().info("asking the older copy " + std::to_string(pid) + " to quit");
        ::kill(pid, SIGTERM);
    }
}

}  // namespace

std::optional<ProcessCopy> SingleInstance::newerCopyClaiming(const QString& object, const ProcessCopy& self) {
    static const QRegularExpression decimal(QStringLiteral("^[1-9][0-9]{0,9}$"));
    if (!decimal.match(object).hasMatch()) return std::nullopt;
    bool fits = false;
    const int pid = object.toInt(&fits);
    if (!fits || pid == self.pid) return std::nullopt;
    auto copy = copyOfThisProgram(pid);
    if (!copy || !isNewer(*copy, self)) return std::nullopt;
    return copy;
}

void SingleInstance::claim() {
    static bool claimed = false;
    if (std::exchange(claimed, true)) return;
    fernlatch::platform::quitOnTerminationSignals();

    const auto self = copyOfThisProgram(::getpid());
    if (!self) {
        guardLog().error("cannot read this process from /proc; running without the single-instance guard");
        return;
    }
    const std::string name = claimName();
    postNamedSignal(name, std::to_string(self->pid));
    // Listening starts after the post, so this process does not hear its own claim.
    try {
        auto* bridge = new NamedSignalBridge(name, QCoreApplication::instance());
        QObject::connect(bridge, &NamedSignalBridge::posted, bridge, [self = *self](const QString& object) {
            if (auto newer = newerCopyClaiming(object, self)) {
                guardLog().info("the newer copy " + std::to_string(newer->pid) + " took over; quitting");
                QCoreApplication::quit();
            }
        });
    } catch (const NamedSignalError& error) {
        guardLog().error(std::string("not listening for newer copies: ") + error.what());
    }
    QTimer::singleShot(olderCopiesGrace, QCoreApplication::instance(), [self = *self] { terminateOlderCopies(self); });
}

}  // namespace ostrel
