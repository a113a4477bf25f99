/*
 * Creates, with the ip tool, a bridge named interfaceName carrying lanAddress/24 and brings it up,
 * all while inside_, built from mdns_, exists. Each ip command must exit 0 within waitMs or it
 * throws with its output.
 */
#include "EndToEndTests/PairingNetwork.h"

#include <QProcess>
#include <QStringList>

#include <stdexcept>
#include <string>

#include "SupportQt/Waiting.h"

namespace fernlatch::testing {

namespace {

// Runs `ip` with `arguments` in the calling thread's network namespace.
void ip(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ip"), arguments);
    const bool finished = process.waitForFinished(waitMs);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("PairingNetwork: ip " + arguments.join(' ').toStdString() + " failed (" +
                                 (process.error() == QProcess::FailedToStart ? std::string("ip is missing")
                                                                             : process.readAll().toStdString()) +
                                 ")");
    }
}

}  // namespace

PairingNetwork::PairingNetwork() {
    // inside_ is made before any ip command, so the commands run while it exists.
    inside_.emplace(mdns_);
    try {
        const QString name = QString::fromLatin1(interfaceName);
        ip({"link", "add", name, "type", "bridge"});
        ip({"address", "add", QStringLiteral("%1/24").arg(QString::fromLatin1(lanAddress)), "dev", name});
        ip({"link", "set", name, "up"});
    } catch (...) {
        // A constructor that throws runs no destructor, so inside_ is dropped here before
        // rethrowing.
        inside_.reset();
        throw;
    }
}

PairingNetwork::~PairingNetwork() {
    inside_.reset();
}

}  // namespace fernlatch::testing
