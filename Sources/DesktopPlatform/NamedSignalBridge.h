// A named signal from other processes, delivered to the Qt main thread.
//
//     auto bridge = std::make_unique<NamedSignalBridge>("com.pellwick.fernlatch.share-pending", this);
//     connect(bridge.get(), &NamedSignalBridge::posted, this, [this](const QString& object) { ... });
//
// Listens like NamedSignalObserver (Platform/NamedSignal.h) and hands each object text to the thread of
// the bridge (the main thread when it is made there) through MainQueue, in the order posted. Signals
// still on their way when the bridge is destroyed are dropped. The constructor throws NamedSignalError
// when it cannot listen.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace fernlatch::platform {

class NamedSignalObserver;

class NamedSignalBridge : public QObject {
    Q_OBJECT
public:
    explicit NamedSignalBridge(std::string name, QObject* parent = nullptr);
    ~NamedSignalBridge() override;

signals:
    void posted(const QString& object);

private:
    // Destroyed before the QObject part, so its thread has stopped posting before this object is gone.
    std::unique_ptr<NamedSignalObserver> observer_;
};

}  // namespace fernlatch::platform
