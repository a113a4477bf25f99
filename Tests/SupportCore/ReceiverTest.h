// The receive service of a test, over real loopback: a Receiver of the desktop's key for the phones it is
// given, in a fresh home, what its callbacks receive collected, and a phone to send to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchCore/ActiveTransfers.h"
#include "FernLatchCore/Receiver.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Crypto/X25519.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "Support/Waiting.h"
#include "SupportCore/PhoneSender.h"

namespace fernlatch::testing {

class ReceiverTest : public ::testing::Test {
protected:
    // What the callbacks of one run received.
    struct Collected {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<ReceivedFile> files;
        std::vector<ClipboardOutcome> clips;
        std::vector<ProcessOutcome> syncs;
        std::vector<std::exception_ptr> errors;
        int stalls = 0;  // onFolderStalled

        template <class Predicate>
        void waitUntil(Predicate done) {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, waitLimit, [&] { return done(*this); }));
        }
    };

    TempHome home;
    std::filesystem::path folder = home.root() / "Downloads";
    platform::X25519PrivateKey desktopKey = platform::X25519PrivateKey::generate();
    platform::X25519PrivateKey phoneKey = platform::X25519PrivateKey::generate();
    Collected collected;
    std::future<void> running;

    ActiveTransfers transfers;
    // The receivers' InboundSettings::folderPatience, when not the default.
    std::optional<std::chrono::milliseconds> folderPatience;

    std::unique_ptr<Receiver> makeReceiver(std::vector<Bytes> paired, std::uint16_t port = 0,
                                           ApproveOffer approve = {}) {
        InboundSettings settings{.staticKey = desktopKey,
                                 .expectedPeerPubkeys = std::move(paired),
                                 .approveOffer = std::move(approve),
                                 .downloadsDir = folder,
                                 .prologue = Bytes(kFernLatchPrologue.begin(), kFernLatchPrologue.end()),
                                 .transfers = transfers};
        if (folderPatience) settings.folderPatience = *folderPatience;
        return std::make_unique<Receiver>(std::move(settings), port);
    }

    // Runs the receiver and returns its port once it listens.
    std::uint16_t start(Receiver& receiver) {
        auto listening = std::make_shared<std::promise<std::uint16_t>>();
        ReceiverCallbacks callbacks;
        callbacks.onTransfer = [this](const ReceivedFile& file) { note([&] { collected.files.push_back(file); }); };
        callbacks.onClipboard = [this](const ClipboardOutcome& clip) {
            note([&] { collected.clips.push_back(clip); });
        };
        callbacks.onSync = [this](const ProcessOutcome& outcome) { note([&] { collected.syncs.push_back(outcome); }); };
        callbacks.onError = [this](std::exception_ptr error) { note([&] { collected.errors.push_back(error); }); };
        callbacks.onListening = [listening](std::uint16_t port) { listening->set_value(port); };
        callbacks.onFolderStalled = [this] { note([&] { ++collected.stalls; }); };
        running = platform::CoreRuntime::shared().spawn(receiver.run(std::move(callbacks)));
        return getWithin(listening->get_future());
    }

    template <class Change>
    void note(Change change) {
        {
            const std::lock_guard lock(collected.mutex);
            change();
        }
        collected.changed.notify_all();
    }

    PhoneSender phone(std::uint16_t port, const platform::X25519PrivateKey& key) const {
        return PhoneSender(key, desktopKey.publicKey(), port);
    }

    // Sends `files` small files of the phone's through `port`, one after the other, each tried once; gives how
    // many the desktop took. One refused or displaced before its exchange ended is not taken.
    int sendFiles(std::uint16_t port, int files, const std::string& idStart = "T-") const {
        int delivered = 0;
        for (int i = 0; i < files; ++i) {
            PhoneSender::FileToSend file("file-" + std::to_string(i) + ".bin", Bytes(20'000, 0x42));
            file.transferId = idStart + std::to_string(i);
            try {
                delivered += phone(port, phoneKey).sendFile(file).endedByDesktop ? 1 : 0;
            } catch (const std::exception&) {
            }
        }
        return delivered;
    }

    // Stops the receiver and checks that its run ends with the stop sentence.
    void stopAndExpectTheEnd(Receiver& receiver) {
        receiver.stop();
        expectFailure<ReceiverError>(std::move(running), ReceiverErrorCase::listenerStopped,
                                     "listener stopped: listener AsyncStream completed");
    }

    static ReceiveError receiveErrorOf(std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const ReceiveError& receiveError) {
            return receiveError;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "not a ReceiveError: " << other.what();
        }
        return ReceiveError::timedOut();
    }
};

}  // namespace fernlatch::testing
