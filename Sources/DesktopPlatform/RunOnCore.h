// The one way a window or a controller starts core work and gets its outcome on the main thread.
//
//     platform::runOnCore(this, receiveOneTransfer(key, phoneKey, folder, port, prologue, timeout),
//         [this](ReceivedFile file) { showLanded(file); },               // main thread
//         [this](std::exception_ptr error) { showFailure(error); });      // main thread
//     platform::runOnCore(this, sendOneOff(clip, peer, key, prologue),
//         [this] { markSent(); }, [this](std::exception_ptr error) { showFailure(error); });
//
// The work runs as a coroutine on a strand of the core runtime. Its result, or its failure, is posted to
// the main thread (MainQueue) and handed to `done` or `failed` there, unless `context` has been destroyed
// by then: then neither is called, so the callbacks may use the context freely. A result type must be
// default-constructible (CoreRuntime.h); `done` takes it by value, or nothing for awaitable<void>.
//
// Call it on the main thread, which owns the watch on `context`; `done` and `failed` must be copyable.
#pragma once

#include <QObject>
#include <QPointer>
#include <asio/co_spawn.hpp>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "Platform/CoreRuntime.h"

namespace fernlatch::platform {

template <class T, class Done, class Failed>
void runOnCore(QObject* context, asio::awaitable<T> work, Done done, Failed failed,
               CoreRuntime& runtime = CoreRuntime::shared()) {
    // Read on the main thread only; the core's threads just pass the pointer to it along.
    struct Receiver {
        QPointer<QObject> context;
        Done done;
        Failed failed;
    };
    auto receiver = std::make_shared<Receiver>(Receiver{context, std::move(done), std::move(failed)});
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(runtime.makeStrand(), std::move(work), [receiver](std::exception_ptr error) mutable {
            MainQueue::post([receiver = std::move(receiver), error] {
                if (receiver->context.isNull()) return;
                if (error) {
                    receiver->failed(error);
                } else {
                    receiver->done();
                }
            });
        });
    } else {
        asio::co_spawn(runtime.makeStrand(), std::move(work), [receiver](std::exception_ptr error, T result) mutable {
            auto value = std::make_shared<T>(std::move(result));
            MainQueue::post([receiver = std::move(receiver), error, value = std::move(value)] {
                if (receiver->context.isNull()) return;
                if (error) {
                    receiver->failed(error);
                } else {
                    receiver->done(std::move(*value));
                }
            });
        });
    }
}

}  // namespace fernlatch::platform
