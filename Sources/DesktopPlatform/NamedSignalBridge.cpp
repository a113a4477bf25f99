/*
 * Turns each object text that a NamedSignalObserver hears on its own thread into a queued emission
 * of posted on this object's thread.
 */
#include "DesktopPlatform/NamedSignalBridge.h"

#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "Platform/NamedSignal.h"

namespace fernlatch::platform {

NamedSignalBridge::NamedSignalBridge(std::string name, QObject* parent) : QObject(parent) {
    observer_ = std::make_unique<NamedSignalObserver>(std::move(name), [this](const std::string& object) {
        // The QString is built here, on the observer's thread, so the queued call holds its own
        // text.
        MainQueue::post(this, [this, text = QString::fromStdString(object)] { emit posted(text); });
    });
}

NamedSignalBridge::~NamedSignalBridge() = default;

}  // namespace fernlatch::platform
