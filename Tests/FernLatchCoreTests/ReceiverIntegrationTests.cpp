// The receive service over real loopback: routing of outcomes, concurrency, the limits that keep
// strangers from locking out a paired phone, and stopping.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "FernLatchCore/FileLanding.h"
#include "FernLatchCore/NoiseXX.h"
#include "FernLatchCore/Receiver.h"
#include "Platform/Base64.h"
#include "Platform/CoreRuntime.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/Tcp.h"
#include "Platform/SecureFile.h"
#include "Platform/WorkerPool.h"
#include "Support/ChildProcess.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/LoopDisk.h"
#include "Support/Ports.h"
#include "Support/ScriptedPeer.h"
#include "Support/TempHome.h"
#include "Support/Waiting.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/ReceiverTest.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
using platform::X25519PrivateKey;
using testing::PhoneSender;
using testing::ReceiverTest;

// A plain TCP connection from `source` that sends nothing unless told to.
class RawConnection {
public:
    RawConnection(const char* source, std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            throw std::runtime_error("raw connection failed");
        }
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    int fd() const { return fd_; }

    void send(ByteView bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // True when the desktop ended the connection within the period. What it sent before (a handshake
    // answer) is read and dropped on the way.
    bool endedWithin(std::chrono::milliseconds period) {
        pollfd watch{fd_, POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(period.count())) <= 0) return false;
        std::array<std::uint8_t, 4096> bytes{};
        ssize_t got = 0;
        while ((got = ::recv(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT)) > 0) {
        }
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_;
};

// Whether a socket of this process listens on TCP `port`. Connecting to the port cannot tell: tests in
// other processes may be handed the same port by the system once it is free.
bool listensHere(std::uint16_t port) {
    std::set<std::string> ownSockets;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.starts_with("socket:[")) ownSockets.insert(target.substr(8, target.size() - 9));
    }
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, ":%04X", port);
    constexpr std::string_view listening = "0A";
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);  // the column names
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (local.ends_with(portHex) && state == listening && ownSockets.contains(inode)) return true;
        }
    }
    return false;
}

TEST_F(ReceiverTest, OutcomesReachTheirCallbacksAndADeclinedOfferReachesNone) {
    const auto removedPhone = X25519PrivateKey::generate();
    auto receiver = makeReceiver(
        {testing::rawPublicKey(phoneKey)}, 0,
        [](OfferApprovalRequest offer, std::function<void(bool)> answer) { answer(offer.name != "unwanted.bin"); });
    receiver->removedPeerPubkeys = [key = testing::rawPublicKey(removedPhone)] { return std::vector<Bytes>{key}; };
    const auto port = start(*receiver);
    const auto key = platform::base64Encode(testing::rawPublicKey(phoneKey));

    EXPECT_TRUE(phone(port, phoneKey).sendFile({"unwanted.bin", Bytes(10, 1)}).declined);
    EXPECT_TRUE(phone(port, phoneKey).sendFile({"wanted.bin", Bytes(10, 2)}).resume.has_value());
    phone(port, phoneKey).sendMessage(transport::Clipboard{"hi", "text/plain"});
    phone(port, phoneKey).sendMessage(transport::SetName{"Pixel"});
    auto removed = phone(port, removedPhone);
    removed.handshake();
    EXPECT_EQ(std::get<TransportMessage>(*removed.receive()), TransportMessage(transport::Unpair{}));
    stopAndExpectTheEnd(*receiver);

    ASSERT_EQ(collected.files.size(), 1u);
    EXPECT_EQ(collected.files[0].savedAt, folder / "wanted.bin");
    EXPECT_EQ(collected.clips, (std::vector<ClipboardOutcome>{{"hi", key}}));
    EXPECT_EQ(collected.syncs.size(), 2u);
    EXPECT_TRUE(std::find(collected.syncs.begin(), collected.syncs.end(),
                          ProcessOutcome(SetNameOutcome{"Pixel", key})) != collected.syncs.end());
    EXPECT_TRUE(std::find(collected.syncs.begin(), collected.syncs.end(),
                          ProcessOutcome(UnpairRepliedOutcome{
                              platform::base64Encode(testing::rawPublicKey(removedPhone))})) != collected.syncs.end());
    EXPECT_TRUE(collected.errors.empty());
    EXPECT_EQ(testing::entriesOf(folder), std::set<std::string>{"wanted.bin"});
}

TEST_F(ReceiverTest, SeveralPhonesAreServedAtOnceAndOnesFailureDoesNotStopTheOthers) {
    std::vector<X25519PrivateKey> phones;
    std::vector<Bytes> paired;
    for (int i = 0; i < 4; ++i) {
        phones.push_back(X25519PrivateKey::generate());
        paired.push_back(testing::rawPublicKey(phones.back()));
    }
    auto receiver = makeReceiver(paired);
    const auto port = start(*receiver);

    std::vector<std::future<PhoneSender::FileExchange>> sends;
    for (std::size_t i = 0; i < phones.size(); ++i) {
        sends.push_back(std::async(std::launch::async, [&, i] {
            PhoneSender::FileToSend file("from-" + std::to_string(i) + ".bin",
                                         Bytes(700'000 + i, static_cast<std::uint8_t>(i)));
            file.chunkBytes = 16 * 1024;
            file.transferId = "T-" + std::to_string(i);
            return phone(port, phones[i]).sendFile(file);
        }));
    }
    const auto stranger = X25519PrivateKey::generate();
    phone(port, stranger).sendMessage(transport::Unpair{});
    for (auto& send : sends) EXPECT_TRUE(testing::getWithin(std::move(send)).endedByDesktop);

    collected.waitUntil([](const Collected& c) { return c.files.size() == 4 && c.errors.size() == 1; });
    stopAndExpectTheEnd(*receiver);
    for (std::size_t i = 0; i < phones.size(); ++i) {
        EXPECT_EQ(platform::SecureFile::readAll(folder / ("from-" + std::to_string(i) + ".bin")),
                  Bytes(700'000 + i, static_cast<std::uint8_t>(i)));
    }
    EXPECT_EQ(receiveErrorOf(collected.errors[0]).errorCase(), ReceiveErrorCase::unauthorizedPeer);
}

// Holds the process's first `count` private-file writes (a received file's sidecar among them) inside
// their step until released, as a disk that takes its time to sync would; later writes pass at once.
class HeldWrites {
public:
    explicit HeldWrites(int count) : count_(count) {
        platform::detail::setTemporarySuffixSourceForTesting([this] { return nextSuffix(); });
    }

    ~HeldWrites() {
        release();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return inside_ == 0; });
        lock.unlock();
        platform::detail::setTemporarySuffixSourceForTesting({});
    }

    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    void waitUntilAllHeld() { waitUntilHeld(count_); }

    void waitUntilHeld(int writes) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, testing::waitLimit, [&] { return inside_ == writes; }));
    }

    // The most writes that were held at once.
    int peak() {
        const std::lock_guard lock(mutex_);
        return peak_;
    }

    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::string nextSuffix() {
        std::unique_lock lock(mutex_);
        const int number = ++writes_;
        if (number <= count_) {
            ++inside_;
            peak_ = std::max(peak_, inside_);
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            --inside_;
            changed_.notify_all();
        }
        return "w" + std::to_string(number);
    }

    const int count_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int writes_ = 0;
    int inside_ = 0;
    int peak_ = 0;
    bool released_ = false;
};

TEST_F(ReceiverTest, APhoneIsServedWhileOtherPhonesFilesWaitForTheirDisk) {
    folderPatience = 1h;  // the held steps wait as long as the test needs
    std::vector<X25519PrivateKey> phones;
    std::vector<Bytes> paired;
    for (int i = 0; i < 3; ++i) {
        phones.push_back(X25519PrivateKey::generate());
        paired.push_back(testing::rawPublicKey(phones.back()));
    }
    auto receiver = makeReceiver(paired);
    const auto port = start(*receiver);
    const auto fileOf = [](int i) {
        PhoneSender::FileToSend file("from-" + std::to_string(i) + ".bin",
                                     Bytes(300'000, static_cast<std::uint8_t>(i)));
        file.transferId = "T-" + std::to_string(i);
        return file;
    };

    std::vector<std::future<PhoneSender::FileExchange>> sends;
    const auto send = [&](int i) {
        sends.push_back(std::async(std::launch::async, [&, i] { return phone(port, phones[i]).sendFile(fileOf(i)); }));
    };
    // More held steps than the engine has threads: a step on one of them would stop every connection.
    // Declared after the sends, so that a failure lets the held steps go before the sends are waited for.
    HeldWrites held(2);
    send(0);
    send(1);
    held.waitUntilAllHeld();
    send(2);
    ASSERT_EQ(sends[2].wait_for(testing::waitLimit), std::future_status::ready);
    EXPECT_TRUE(sends[2].get().endedByDesktop);
    collected.waitUntil([](const Collected& c) { return c.files.size() == 1; });
    EXPECT_EQ(collected.files[0].savedAt, folder / "from-2.bin");

    held.release();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(testing::getWithin(std::move(sends[i])).endedByDesktop);
    collected.waitUntil([](const Collected& c) { return c.files.size() == 3; });
    stopAndExpectTheEnd(*receiver);
    EXPECT_TRUE(collected.errors.empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(platform::SecureFile::readAll(folder / fileOf(i).name), fileOf(i).content);
    }
}

// A receive folder whose disk hangs, simulated by holding every private write (a received file's sidecar
// among them) until released: two phones that keep offering files, each offer on a new connection (the
// receiver closes a phone's idle connections beyond its limit), hold no more threads than the folder's lane
// takes, offers beyond what may wait for it are declined, a text from a third phone still arrives, and once
// the disk comes back nothing is written for the phones that have gone meanwhile. The patience is long
// here: the lane's own bounds are under test (the frozen disk below meets the patience).
TEST_F(ReceiverTest, OffersToAHungDiskHoldBoundedThreadsAndStopNothingElse) {
    folderPatience = 1h;
    const std::array phones{X25519PrivateKey::generate(), X25519PrivateKey::generate()};
    const auto texter = X25519PrivateKey::generate();
    auto receiver = makeReceiver(
        {testing::rawPublicKey(phones[0]), testing::rawPublicKey(phones[1]), testing::rawPublicKey(texter)});
    receiver->idleBeforeDisplaced = 0ms;
    const auto port = start(*receiver);
    const std::size_t workersBefore = platform::CoreRuntime::workers().threads();
    constexpr int offersPerPhone = 40;
    const auto folderThreads = static_cast<int>(platform::WorkerPool::defaultFolderThreads);
    std::vector<std::unique_ptr<PhoneSender>> connections;
    {
        HeldWrites held(offersPerPhone * 2);
        for (int i = 0; i < offersPerPhone * 2; ++i) {
            connections.push_back(std::make_unique<PhoneSender>(phones[i % 2], desktopKey.publicKey(), port));
            connections.back()->handshake();
            connections.back()->send(transport::FileOffer{"file-" + std::to_string(i) + ".bin", 1000, "image/jpeg",
                                                          "T-" + std::to_string(i)});
        }
        held.waitUntilHeld(folderThreads);
        const auto busy = [](const Collected& c) {
            return std::count_if(c.errors.begin(), c.errors.end(), [](const std::exception_ptr& error) {
                return receiveErrorOf(error).errorCase() == ReceiveErrorCase::folderBusy;
            });
        };
        // What neither runs nor may wait is declined: 80 offers, 4 in their step, 32 waiting.
        collected.waitUntil([&](const Collected& c) {
            return busy(c) ==
                   offersPerPhone * 2 - folderThreads - static_cast<int>(platform::WorkerPool::defaultFolderWaiting);
        });
        phone(port, texter).sendMessage(transport::Clipboard{"while the disk hangs", "text/plain"});
        collected.waitUntil([](const Collected& c) { return c.clips.size() == 1; });
        EXPECT_LE(platform::CoreRuntime::workers().threads(),
                  workersBefore + platform::WorkerPool::defaultFolderThreads);
        connections.clear();
        held.release();
        stopAndExpectTheEnd(*receiver);
        EXPECT_EQ(held.peak(), folderThreads);
    }
    EXPECT_EQ(collected.clips.at(0).text, "while the disk hangs");
    EXPECT_EQ(testing::entriesOf(folder), std::set<std::string>{});
}

// Whether a new listener could take TCP `port` on every IPv4 address now, as the receiver listens.
bool freeToListenOn(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

// A quit while a landing is stuck on a frozen disk: the stuck thread keeps the process until the disk
// thaws, but the quit closed the listening socket (and every other descriptor, the session bus's among
// them) before, so a new copy can listen at once.
TEST_F(ReceiverTest, AQuitWithALandingStuckOnAFrozenDiskFreesThePortAtOnce) {
    testing::LoopDisk disk(home.root() / "disk");
    if (!disk.mounted()) GTEST_SKIP() << testing::LoopDisk::unavailable;
    const auto landingFolder = home.root() / "disk" / "Downloads";
    std::filesystem::create_directories(landingFolder);
    disk.freeze();
    testing::ChildProcess copy({FERNLATCH_STUCK_QUIT_COPY, landingFolder.string()});
    // Declared after the copy, so that the disk thaws before the copy is reaped, whatever happens.
    struct Thaw {
        testing::LoopDisk& disk;
        ~Thaw() { disk.thaw(); }
    } thawFirst{disk};
    const auto port = static_cast<std::uint16_t>(std::stoi(copy.firstLine()));
    // The quit waits CoreRuntime::workerPatience for the stuck step before it ends the process.
    EXPECT_TRUE(testing::pollUntil([&] { return freeToListenOn(port); }))
        << "the port stayed held while the landing was stuck";
    EXPECT_TRUE(testing::stuckInTheKernel(copy.pid())) << "the copy's stuck thread ended before the thaw";
}

// Whether no step of any landing is in progress on the receive folder's disk, waiting until then.
bool folderStepsEnd() {
    return testing::pollUntil([] {
        return platform::CoreRuntime::workers().longestStep(platform::WorkerPool::Lane::receiveFolder) ==
               std::chrono::steady_clock::duration::zero();
    });
}

// The receive folder's disk hangs while one phone sends one file after another: no offer waits for its
// answer beyond the patience (the first one's landing stays in the kernel, the later ones are declined at
// once), the service says once that the disk is not responding, and when the disk comes back nothing is
// left of the declined offers and files land again.
TEST_F(ReceiverTest, AFrozenDiskIsToldOnceAndEachOfferIsAnsweredWithinThePatience) {
    testing::LoopDisk disk(home.root() / "disk");
    if (!disk.mounted()) GTEST_SKIP() << testing::LoopDisk::unavailable;
    folder = home.root() / "disk" / "Downloads";
    std::filesystem::create_directories(folder);
    folderPatience = 300ms;
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    const auto port = start(*receiver);
    const auto fileOf = [](int i) {
        PhoneSender::FileToSend file("file-" + std::to_string(i) + ".bin", Bytes(1000, static_cast<std::uint8_t>(i)));
        file.transferId = "T-" + std::to_string(i);
        return file;
    };
    constexpr int offers = 10;
    {
        // Thawed before the receiver is stopped, whatever happens.
        struct Thaw {
            testing::LoopDisk& disk;
            ~Thaw() { disk.thaw(); }
        } thawAtLast{disk};
        disk.freeze();
        for (int i = 0; i < offers; ++i) EXPECT_TRUE(phone(port, phoneKey).sendFile(fileOf(i)).declined) << i;
        collected.waitUntil([](const Collected& c) { return c.errors.size() == offers && c.stalls == 1; });
        for (const auto& error : collected.errors) {
            EXPECT_EQ(receiveErrorOf(error).errorCase(), ReceiveErrorCase::folderBusy);
        }
    }
    ASSERT_TRUE(folderStepsEnd()) << "the landing left in the kernel did not end after the thaw";
    EXPECT_TRUE(testing::entriesOf(folder).empty());

    EXPECT_TRUE(phone(port, phoneKey).sendFile(fileOf(offers)).endedByDesktop);
    collected.waitUntil([](const Collected& c) { return c.files.size() == 1; });
    EXPECT_EQ(platform::SecureFile::readAll(folder / fileOf(offers).name), fileOf(offers).content);
    EXPECT_EQ(collected.stalls, 1);
    stopAndExpectTheEnd(*receiver);
}

// The receive folder's disk fails just as a landed file takes its name: the failure is the disk's, told as
// such, and the disk, mounted afresh, holds the phone's whole file, as its partial file beside its sidecar
// for a resume when the move failed. (After a failed folder flush it may hold the file under either name.)
TEST_F(ReceiverTest, ADiskThatFailsAtTheLastStepsOfALandingIsTheDisksFailure) {
    struct Case {
        std::string what;
        LandingStep at;
        void (testing::LoopDisk::*fault)();
        std::string failure;
        bool moved;  // whether the move came before the failure
    };
    const std::vector<Case> cases{
        {"turns read-only before the move", LandingStep::flushed, &testing::LoopDisk::makeReadOnly,
         "file write failed: rename: Read-only file system", false},
        {"fails before the move", LandingStep::flushed, &testing::LoopDisk::fail,
         "file write failed: rename: Input/output error", false},
        {"fails before the folder's flush", LandingStep::sidecarRemoved, &testing::LoopDisk::fail,
         "file write failed: folder flush: Input/output error", true},
    };
    const Bytes content(100'000, 0x42);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        collected.errors.clear();
        const std::filesystem::path mountPoint = home.root() / ("disk-" + std::to_string(&test - cases.data()));
        folder = mountPoint;
        {
            testing::LoopDisk disk(mountPoint);
            if (!disk.mounted()) GTEST_SKIP() << testing::LoopDisk::unavailable;
            detail::setLandingObserverForTesting([&](LandingStep step) {
                if (step == test.at) (disk.*test.fault)();
            });
            auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
            const auto port = start(*receiver);
            const auto sent = phone(port, phoneKey).sendFile({"photo.jpg", content});
            EXPECT_TRUE(sent.endedByDesktop);
            EXPECT_TRUE(sent.resetByDesktop) << "the phone was told the file was taken";
            collected.waitUntil([](const Collected& c) { return c.errors.size() == 1; });
            detail::setLandingObserverForTesting({});
            const ReceiveError error = receiveErrorOf(collected.errors.front());
            EXPECT_EQ(error.errorCase(), ReceiveErrorCase::diskFailed);
            EXPECT_EQ(std::string(error.what()), test.failure);
            EXPECT_TRUE(collected.files.empty());
            stopAndExpectTheEnd(*receiver);
        }
        const testing::LoopDisk again(mountPoint, testing::LoopDisk::Image::kept);
        ASSERT_TRUE(again.mounted());
        std::set<std::string> left = testing::entriesOf(folder);
        left.erase("lost+found");
        const std::set<std::string> partial{"photo.jpg.partial", "photo.jpg.partial.meta.json"};
        if (test.moved && left == std::set<std::string>{"photo.jpg"}) {
            EXPECT_EQ(platform::SecureFile::readAll(folder / "photo.jpg"), content);
        } else {
            ASSERT_EQ(left, partial);
            EXPECT_EQ(platform::SecureFile::readAll(folder / "photo.jpg.partial"), content);
        }
    }
}

TEST_F(ReceiverTest, SilentStrangersFromOneAddressDoNotLockOutAPairedPhone) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    const auto port = start(*receiver);

    std::vector<std::unique_ptr<RawConnection>> strangers;
    for (int i = 0; i < 40; ++i) strangers.push_back(std::make_unique<RawConnection>("127.0.0.2", port));
    // Those beyond the address's places are closed at once; the others stay.
    constexpr auto atOnce = 200ms;
    int ended = 0;
    for (auto& stranger : strangers) ended += stranger->endedWithin(atOnce) ? 1 : 0;
    EXPECT_EQ(ended, 40 - Receiver::maxUnauthenticatedPerSource);

    const Bytes content(300'000, 0x42);
    const auto sent = phone(port, phoneKey).sendFile({"through.bin", content});
    EXPECT_TRUE(sent.endedByDesktop);
    collected.waitUntil([](const Collected& c) { return c.files.size() == 1; });
    EXPECT_EQ(platform::SecureFile::readAll(folder / "through.bin"), content);

    strangers.clear();
    stopAndExpectTheEnd(*receiver);
}

TEST_F(ReceiverTest, AtMostSixtyFourStrangersAreHeldInAllAndTheOldestPastItsGraceGivesWay) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    const auto port = start(*receiver);

    const auto firstCame = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int host = 2; host < 2 + Receiver::maxUnauthenticated / Receiver::maxUnauthenticatedPerSource; ++host) {
        const auto source = "127.0.0." + std::to_string(host);
        for (int i = 0; i < Receiver::maxUnauthenticatedPerSource; ++i) {
            held.push_back(std::make_unique<RawConnection>(source.c_str(), port));
        }
    }
    for (auto& connection : held) EXPECT_FALSE(connection->endedWithin(0ms));
    // While every place is a newcomer's, a further stranger is refused and nobody gives way.
    RawConnection early("127.0.0.98", port);
    const bool allNewcomers = std::chrono::steady_clock::now() - firstCame < Receiver::strangerGrace;
    if (allNewcomers) {  // a machine slow enough to take the whole grace to connect has no newcomers left
        EXPECT_TRUE(early.endedWithin(testing::waitLimit));
        for (auto& connection : held) EXPECT_FALSE(connection->endedWithin(0ms));
    }

    // Once the first places are past their grace (each was taken before the early one was turned away).
    std::this_thread::sleep_for(Receiver::strangerGrace);
    held.push_back(std::make_unique<RawConnection>("127.0.0.99", port));
    EXPECT_TRUE(held.front()->endedWithin(testing::waitLimit));
    constexpr auto aWhile = 200ms;
    EXPECT_FALSE(held.back()->endedWithin(aWhile));
    for (std::size_t i = 1; i < held.size(); ++i) EXPECT_FALSE(held[i]->endedWithin(0ms)) << i;

    EXPECT_TRUE(phone(port, phoneKey).sendFile({"after.bin", Bytes(1000, 3)}).endedByDesktop);
    held.clear();
    stopAndExpectTheEnd(*receiver);
}

TEST_F(ReceiverTest, ThreeHundredStrangersFromFortyAddressesDoNotKeepAPairedPhoneOut) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    receiver->phoneAddresses = {"127.0.0.1"};
    const auto port = start(*receiver);
    std::vector<std::unique_ptr<RawConnection>> strangers;
    const auto connectStranger = [&] {
        const auto source = "127.0.0." + std::to_string(2 + strangers.size() % 40);
        strangers.push_back(std::make_unique<RawConnection>(source.c_str(), port));
    };
    while (strangers.size() < 300) connectStranger();

    // The phone sends while the strangers hold on and more of them come.
    const Bytes content(300'000, 0x42);
    auto sending = std::async(std::launch::async, [&] {
        return phone(port, phoneKey).sendFile({"through.bin", content});
    });
    while (sending.wait_for(5ms) != std::future_status::ready && strangers.size() < 400) connectStranger();
    EXPECT_TRUE(testing::getWithin(std::move(sending)).endedByDesktop);
    collected.waitUntil([](const Collected& c) { return c.files.size() == 1; });
    EXPECT_EQ(platform::SecureFile::readAll(folder / "through.bin"), content);

    // The displaced strangers' connections close on their own strands, a moment after displacement.
    const auto stillHeld = [&] {
        return std::count_if(strangers.begin(), strangers.end(), [](auto& s) { return !s->endedWithin(0ms); });
    };
    EXPECT_TRUE(testing::pollUntil([&] { return stillHeld() <= Receiver::maxUnauthenticated; }))
        << stillHeld() << " strangers held";
    strangers.clear();
    stopAndExpectTheEnd(*receiver);
}

// A well-formed first handshake message, as a stranger that speaks sends it the moment it connects.
Bytes firstHandshakeFrame() {
    NoiseHandshake handshake(NoiseRole::initiator, X25519PrivateKey::generate(),
                             ByteView(kFernLatchPrologue.data(), kFernLatchPrologue.size()));
    const Bytes message = handshake.writeMessage({});
    Bytes frame{0, 0, 0, static_cast<std::uint8_t>(message.size())};
    append(frame, message);
    return frame;
}

// Strangers that hold `perAddress` places from each of `addresses` addresses (127.0.0.2 onwards, or the
// phone's 127.0.0.1) and
// come back the moment they are closed, until the crowd is destroyed: silent ones, or ones that send a
// well-formed first handshake message at once and then nothing more.
class ReturningCrowd {
public:
    struct Shape {
        int addresses;
        int perAddress = Receiver::maxUnauthenticatedPerSource;
        bool speaks = false;
        // From the phone's own address (127.0.0.1) onwards rather than the next.
        bool onPhonesAddress = false;
        // When set, each stranger also leaves by itself after holding its place this long, and comes back.
        std::optional<std::chrono::milliseconds> holdFor = std::nullopt;
    };

    ReturningCrowd(Shape shape, std::uint16_t port) : port_(port), speaks_(shape.speaks), holdFor_(shape.holdFor) {
        const int firstHost = shape.onPhonesAddress ? 1 : 2;
        for (int host = firstHost; host < firstHost + shape.addresses; ++host) {
            for (int i = 0; i < shape.perAddress; ++i) {
                sources_.push_back("127.0.0." + std::to_string(host));
                connections_.push_back(connect(sources_.back()));
                connectedAt_.push_back(Clock::now());
            }
        }
        returning_ = std::thread([this] { keepReturning(); });
    }
    ~ReturningCrowd() {
        done_ = true;
        returning_.join();
    }
    ReturningCrowd(const ReturningCrowd&) = delete;
    ReturningCrowd& operator=(const ReturningCrowd&) = delete;

    int returns() const { return returns_; }

private:
    std::unique_ptr<RawConnection> connect(const std::string& source) const {
        auto connection = std::make_unique<RawConnection>(source.c_str(), port_);
        if (speaks_) {
            // A stranger turned away at once may find its connection gone already; it comes back all the same.
            const Bytes frame = firstHandshakeFrame();
            [[maybe_unused]] const ssize_t sent = ::send(connection->fd(), frame.data(), frame.size(), MSG_NOSIGNAL);
        }
        return connection;
    }

    void keepReturning() {
        while (!done_) {
            for (std::size_t i = 0; i < connections_.size() && !done_; ++i) {
                const bool leaves = holdFor_ && Clock::now() - connectedAt_[i] >= *holdFor_;
                if (!leaves && !connections_[i]->endedWithin(0ms)) continue;
                connections_[i].reset();
                connections_[i] = connect(sources_[i]);
                connectedAt_[i] = Clock::now();
                ++returns_;
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    using Clock = std::chrono::steady_clock;
    std::uint16_t port_;
    bool speaks_;
    std::optional<std::chrono::milliseconds> holdFor_;
    std::vector<Clock::time_point> connectedAt_;
    std::vector<std::string> sources_;
    std::vector<std::unique_ptr<RawConnection>> connections_;
    std::atomic<bool> done_{false};
    std::atomic<int> returns_{0};
    std::thread returning_;
};

class ReturningStrangersTest : public ReceiverTest, public ::testing::WithParamInterface<ReturningCrowd::Shape> {};

// However many addresses the strangers come from, the phone's own among them (another program on the phone,
// or a host behind the same router), and whether or not they speak, each file of the phone gets through on
// its first try.
TEST_P(ReturningStrangersTest, APairedPhoneGetsEveryFileThrough) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    receiver->phoneAddresses = {"127.0.0.1"};
    const auto port = start(*receiver);
    constexpr int files = 20;
    int delivered = 0;
    {
        ReturningCrowd crowd(GetParam(), port);
        delivered = sendFiles(port, files);
        // A crowd that holds every place makes way for the phone, or for itself; one on the phone's own address
        // takes only the places of all, and needs not.
        const ReturningCrowd::Shape& shape = GetParam();
        if (shape.addresses * shape.perAddress > Receiver::maxUnauthenticated) {
            EXPECT_GT(crowd.returns(), 0) << "the crowd never had to make way";
        }
    }
    EXPECT_EQ(delivered, files);
    collected.waitUntil([](const Collected& c) { return c.files.size() == files; });
    stopAndExpectTheEnd(*receiver);
}

INSTANTIATE_TEST_SUITE_P(Crowds, ReturningStrangersTest,
                         ::testing::Values(ReturningCrowd::Shape{.addresses = 1}, ReturningCrowd::Shape{.addresses = 8},
                                           ReturningCrowd::Shape{.addresses = 32},
                                           ReturningCrowd::Shape{.addresses = 8, .speaks = true},
                                           ReturningCrowd::Shape{.addresses = 9, .speaks = true},
                                           ReturningCrowd::Shape{.addresses = 64, .perAddress = 1, .speaks = true},
                                           ReturningCrowd::Shape{.addresses = 65, .perAddress = 1, .speaks = true},
                                           ReturningCrowd::Shape{.addresses = 1, .onPhonesAddress = true},
                                           ReturningCrowd::Shape{.addresses = 9, .onPhonesAddress = true}),
                         [](const auto& test) {
                             const ReturningCrowd::Shape& shape = test.param;
                             return std::to_string(shape.addresses) + "Addresses" + std::to_string(shape.perAddress) +
                                    "Each" + (shape.speaks ? "Speaking" : "Silent") +
                                    (shape.onPhonesAddress ? "WithThePhones" : "");
                         });

// A phone on a slow link, as Wi-Fi is: a relay on loopback that hands on each piece of what the phone sends
// `delay` late, so that each of its handshake messages reaches the receiver that much after it was sent.
// What the receiver sends goes back at once. The relay's connections to the receiver come from 127.0.0.1.
class SlowLink {
public:
    SlowLink(std::uint16_t target, std::chrono::milliseconds delay)
        : target_(target), delay_(delay), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("slow link not listening");
        }
        port_ = ntohs(address.sin_port);
        accepting_ = std::thread([this] { accept(); });
    }
    ~SlowLink() {
        done_ = true;
        accepting_.join();
        for (std::thread& relay : relays_) relay.join();
        ::close(listener_);
    }
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void accept() {
        while (!done_) {
            pollfd watch{listener_, POLLIN, 0};
            if (::poll(&watch, 1, 10) <= 0) continue;
            const int phone = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (phone < 0) continue;
            relays_.emplace_back([this, phone] {
                try {
                    RawConnection desktop("127.0.0.1", target_);
                    relay(phone, desktop);
                } catch (const std::exception&) {
                }
                ::close(phone);
            });
        }
    }

    // Until either side ends: the phone's bytes go on `delay_` after they came, the desktop's at once.
    void relay(int phone, RawConnection& desktop) {
        std::array<std::uint8_t, 65536> bytes{};
        while (!done_) {
            std::array watch{pollfd{phone, POLLIN, 0}, pollfd{desktop.fd(), POLLIN, 0}};
            if (::poll(watch.data(), watch.size(), 10) <= 0) continue;
            for (std::size_t side = 0; side < 2; ++side) {
                if (watch[side].revents == 0) continue;
                const ssize_t got = ::recv(watch[side].fd, bytes.data(), bytes.size(), 0);
                if (got <= 0) return;
                if (side == 0) std::this_thread::sleep_for(delay_);
                const int to = side == 0 ? desktop.fd() : phone;
                if (::send(to, bytes.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) return;
            }
        }
    }

    std::uint16_t target_;
    std::chrono::milliseconds delay_;
    int listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::vector<std::thread> relays_;  // touched by the accepting thread, then by the destructor
    std::thread accepting_;
};

// Strangers from a whole /24 send a well-formed first handshake message, hold their place just past the
// grace and come back at once, while a phone whose every handshake message takes 30 ms sends its files
// from its known address: none of them is lost.
TEST_F(ReceiverTest, AStrangerFloodNeverCostsAPhoneOnASlowLinkAFile) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    receiver->phoneAddresses = {"127.0.0.1"};
    const auto port = start(*receiver);
    SlowLink link(port, 30ms);
    constexpr int files = 20;
    int delivered = 0;
    {
        ReturningCrowd crowd(
            {.addresses = 250, .perAddress = 1, .speaks = true, .holdFor = Receiver::strangerGrace + 50ms}, port);
        delivered = sendFiles(link.port(), files);
        EXPECT_GT(crowd.returns(), 0);
    }
    EXPECT_EQ(delivered, files);
    collected.waitUntil([](const Collected& c) { return c.files.size() == files; });
    stopAndExpectTheEnd(*receiver);
}

// Strangers on the phone's own address (another program on the phone, or a host behind the same router), as
// many as its address may hold and twice that, send a well-formed first handshake message and come back the
// moment they are closed, while the phone, whose every handshake message takes 30 ms, sends its files: none
// of them is lost, as none of the phone's connections is pushed out in the middle of its handshake.
TEST_F(ReceiverTest, StrangersThatGreetFromThePhonesOwnAddressNeverCostItAFile) {
    for (const int strangers : {Receiver::maxUnauthenticatedPerSource, 2 * Receiver::maxUnauthenticatedPerSource}) {
        SCOPED_TRACE(strangers);
        collected.files.clear();
        auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
        receiver->phoneAddresses = {"127.0.0.1"};
        const auto port = start(*receiver);
        SlowLink link(port, 30ms);
        constexpr int files = 10;
        {
            const ReturningCrowd crowd(
                {.addresses = 1, .perAddress = strangers, .speaks = true, .onPhonesAddress = true}, port);
            EXPECT_EQ(sendFiles(link.port(), files, "T-" + std::to_string(strangers) + "-"), files);
        }
        collected.waitUntil([](const Collected& c) { return c.files.size() == files; });
        stopAndExpectTheEnd(*receiver);
    }
}

TEST_F(ReceiverTest, OnePhoneKeyHoldsAtMostEightConnectionsAndTheIdlestTakingNoFileGivesWay) {
    PeerRecord record{
        platform::base64Encode(testing::rawPublicKey(phoneKey)), "127.0.0.1", 1, "", "Pixel", "", 1, "", "", ""};
    PeerStore().writeBook({{record}});
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    receiver->idleBeforeDisplaced = 0ms;  // any silence will do
    const auto port = start(*receiver);

    // The receiver reads connections side by side: a token it has stored is a message it has read, which
    // orders the connections' last activity whatever the load.
    const auto sendToken = [](PhoneSender& connection, const std::string& token) {
        connection.send(transport::TokenUpdate{token});
        ASSERT_TRUE(testing::pollUntil([&] { return PeerStore().loadBook().peers.at(0).peer_fcm_token == token; }))
            << "the token " << token << " was not stored";
    };
    std::vector<std::unique_ptr<PhoneSender>> held;
    for (int i = 0; i < Receiver::maxConnectionsPerKey; ++i) {
        held.push_back(std::make_unique<PhoneSender>(phoneKey, desktopKey.publicKey(), port));
        held.back()->handshake();
        // The second connection was last heard before any later one was accepted: it is the idlest.
        if (i == 1) sendToken(*held.back(), "second");
    }
    // The first connection is the most recently active.
    sendToken(*held.front(), "fresh");

    auto newest = phone(port, phoneKey);
    newest.handshake();
    EXPECT_FALSE(held[1]->receive().has_value()) << "the idlest connection was not closed";
    EXPECT_TRUE(newest.sendFile({"newest.bin", Bytes(1000, 5)}).endedByDesktop);
    held.front()->send(transport::Clipboard{"still here", "text/plain"});
    collected.waitUntil([](const Collected& c) { return c.files.size() == 1 && c.clips.size() == 1; });

    held.clear();
    stopAndExpectTheEnd(*receiver);
}

// A phone that opens more connections than its limit while a file is under way on each of them: the
// newcomers are turned away, however long the transfers have been silent, and every file lands.
TEST_F(ReceiverTest, ConnectionsBeyondAPhonesLimitNeverCostAFileUnderWay) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    receiver->idleBeforeDisplaced = 0ms;  // silence alone would let any connection go
    const auto port = start(*receiver);
    constexpr std::size_t size = 200'000;
    const auto contentOf = [](int i) { return Bytes(size, static_cast<std::uint8_t>(i)); };
    std::vector<std::unique_ptr<PhoneSender>> underWay;
    for (int i = 0; i < Receiver::maxConnectionsPerKey; ++i) {
        auto& connection =
            *underWay.emplace_back(std::make_unique<PhoneSender>(phoneKey, desktopKey.publicKey(), port));
        connection.handshake();
        connection.send(transport::FileOffer{"file-" + std::to_string(i) + ".bin", static_cast<std::int64_t>(size),
                                             "image/jpeg", "T-" + std::to_string(i)});
        const auto answer = connection.receive();
        ASSERT_TRUE(answer && std::holds_alternative<TransportMessage>(*answer) &&
                    std::holds_alternative<transport::Resume>(std::get<TransportMessage>(*answer)));
        connection.sendChunk(ByteView(contentOf(i)).first(size / 2));
    }
    for (int i = 0; i < 4; ++i) {
        PhoneSender::FileToSend extra("extra-" + std::to_string(i) + ".bin", Bytes(1000, 7));
        extra.transferId = "X-" + std::to_string(i);
        try {
            EXPECT_FALSE(phone(port, phoneKey).sendFile(extra).resume.has_value());
        } catch (const std::exception&) {
            // closed before the offer went: turned away all the same
        }
    }
    for (int i = 0; i < Receiver::maxConnectionsPerKey; ++i) {
        PhoneSender& connection = *underWay[static_cast<std::size_t>(i)];
        connection.sendChunk(ByteView(contentOf(i)).subspan(size / 2));
        connection.send(transport::Done{});
        EXPECT_FALSE(connection.receive().has_value()) << i;
    }
    collected.waitUntil([](const Collected& c) { return c.files.size() == Receiver::maxConnectionsPerKey; });
    for (int i = 0; i < Receiver::maxConnectionsPerKey; ++i) {
        EXPECT_EQ(platform::SecureFile::readAll(folder / ("file-" + std::to_string(i) + ".bin")), contentOf(i));
    }
    underWay.clear();
    stopAndExpectTheEnd(*receiver);
}

// What this process holds in memory now, from /proc/self/statm.
std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

TEST_F(ReceiverTest, MemoryFollowsWhatAPhoneSendsNotWhatItAnnounces) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    const auto port = start(*receiver);
    const std::int64_t before = residentBytes();

    // Forty connections of a paired phone each announce a 16 MiB frame and send 1 KiB of it.
    Bytes announced = fromHex("01000000");
    append(announced, Bytes(1024, 0x17));
    std::vector<std::unique_ptr<PhoneSender>> connections;
    for (int i = 0; i < 40; ++i) {
        connections.push_back(std::make_unique<PhoneSender>(phoneKey, desktopKey.publicKey(), port));
        connections.back()->handshake();
        connections.back()->sendRawBytes(announced);
    }
    std::int64_t grown = 0;
    for (int i = 0; i < 20; ++i) {  // the receiver reads the headers in its own time
        std::this_thread::sleep_for(25ms);
        grown = std::max(grown, residentBytes() - before);
    }
    EXPECT_LT(grown, 32 << 20) << "resident memory grew by " << (grown >> 20) << " MiB";

    connections.clear();
    stopAndExpectTheEnd(*receiver);
}

TEST_F(ReceiverTest, AStopRightAfterTheStartAlwaysWins) {
    const std::uint16_t port = testing::freePort();
    // Each round restarts on the same port at once, as after forgetting a phone.
    for (int round = 0; round < 50 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)}, port);
        auto run = platform::CoreRuntime::shared().spawn(receiver->run({}));
        receiver->stop();
        testing::expectFailure<ReceiverError>(std::move(run), ReceiverErrorCase::listenerStopped,
                                              "listener stopped: listener AsyncStream completed");
        EXPECT_FALSE(listensHere(port)) << "a listener is left running";
    }
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)}, port);
    start(*receiver);
    EXPECT_TRUE(phone(port, phoneKey).sendFile({"restarted.bin", Bytes(10, 1)}).endedByDesktop);
    stopAndExpectTheEnd(*receiver);
}

// A callback runs on the runtime's thread, which a stop() there must not wait for: the run ends, and the port
// is free, once the callback has returned.
TEST_F(ReceiverTest, AStopFromACallbackEndsTheRunWithoutWaitingForItsOwnThread) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    auto listening = std::make_shared<std::promise<std::uint16_t>>();
    ReceiverCallbacks callbacks;
    callbacks.onListening = [listening](std::uint16_t port) { listening->set_value(port); };
    callbacks.onTransfer = [&receiver](const ReceivedFile&) { receiver->stop(); };
    running = platform::CoreRuntime::shared().spawn(receiver->run(std::move(callbacks)));
    const std::uint16_t port = testing::getWithin(listening->get_future());

    EXPECT_TRUE(phone(port, phoneKey).sendFile({"last.bin", Bytes(10, 1)}).endedByDesktop);
    testing::expectFailure<ReceiverError>(std::move(running), ReceiverErrorCase::listenerStopped,
                                          "listener stopped: listener AsyncStream completed");
    EXPECT_FALSE(listensHere(port));
}

TEST_F(ReceiverTest, OversizeHandshakeFrameIsRefusedWithoutReadingIt) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    const auto port = start(*receiver);

    RawConnection hostile("127.0.0.1", port);
    hostile.send(fromHex("01000000"));  // announces 16 MiB and sends none of it
    EXPECT_TRUE(hostile.endedWithin(testing::waitLimit));
    collected.waitUntil([](const Collected& c) { return c.errors.size() == 1; });
    const auto error = receiveErrorOf(collected.errors[0]);
    EXPECT_EQ(error.errorCase(), ReceiveErrorCase::noiseHandshakeFailed);
    EXPECT_EQ(std::string(error.what()), "noise handshake failed: wire frame size 16777216 exceeds cap");
    stopAndExpectTheEnd(*receiver);
}

// A phone that leaves Nagle's algorithm on holds each small message (its offer, and its Done behind the
// file's last piece) until what it sent last is acknowledged: the service acknowledges at once what it
// reads, so the phone never waits for the delayed-acknowledgement timer. Counted by the kernel, in a network
// namespace where only this phone and a receive service talk.
TEST_F(ReceiverTest, APhoneThatLeavesNagleOnNeverWaitsForADelayedAcknowledgement) {
    constexpr int files = 20;
    std::filesystem::create_directories(folder);
    const testing::ChildProcess counted({FERNLATCH_DELAYED_ACK_COUNT, std::to_string(files), folder.string()});
    if (counted.firstLine().starts_with("skip")) GTEST_SKIP() << counted.firstLine();
    std::istringstream said(counted.firstLine());
    int delayed = -1;
    int landed = 0;
    said >> delayed >> landed;
    EXPECT_EQ(landed, files);
    // Two a file without the prompt acknowledgements; a very busy machine may let one or two pass the timer
    // before the service reads them.
    EXPECT_GE(delayed, 0);
    EXPECT_LT(delayed, files / 4) << "acknowledgements the phone waited for";
}

TEST_F(ReceiverTest, StopLetsTheRunningTransferFinishAndFreesThePortAtOnce) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    const auto port = start(*receiver);
    Bytes content(2'000'000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);

    auto sender = phone(port, phoneKey);
    sender.handshake();
    sender.send(transport::FileOffer{"late.bin", 2'000'000, "application/octet-stream", "T-stop"});
    ASSERT_TRUE(sender.receive().has_value());
    sender.sendChunk(ByteView(content).first(1'000'000));

    ASSERT_TRUE(listensHere(port));
    receiver->stop();
    EXPECT_FALSE(listensHere(port));
    {
        auto strand = platform::CoreRuntime::shared().makeStrand();
        auto again = platform::listenTcp(strand, port);  // the port can be bound again
    }
    constexpr auto aWhileAfterTheStop = 200ms;
    EXPECT_EQ(running.wait_for(aWhileAfterTheStop), std::future_status::timeout);

    sender.sendChunk(ByteView(content).subspan(1'000'000));
    sender.send(transport::Done{});
    testing::expectFailure<ReceiverError>(std::move(running), ReceiverErrorCase::listenerStopped,
                                          "listener stopped: listener AsyncStream completed");
    ASSERT_EQ(collected.files.size(), 1u);
    EXPECT_EQ(platform::SecureFile::readAll(collected.files[0].savedAt), content);
}

// A small file system of its own over `folder` for the test's life: a tmpfs, which needs root.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, std::int64_t bytes, unsigned long flags = 0) : folder_(folder) {
        std::filesystem::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) {
            throw std::runtime_error("a small disk needs root to mount a tmpfs: " + std::string(std::strerror(errno)));
        }
    }
    ~SmallDisk() { ::umount2(folder_.c_str(), MNT_DETACH); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Writes a file until the disk is full.
    void fill() const {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(1 << 20, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }

private:
    std::filesystem::path folder_;
};

// No file has a size below zero: such an offer is declined before anything is written or asked.
TEST_F(ReceiverTest, AnOfferOfANegativeSizeIsDeclined) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    const auto port = start(*receiver);

    PhoneSender::FileToSend negative("empty.bin", Bytes());
    negative.advertisedSize = -5;
    EXPECT_TRUE(phone(port, phoneKey).sendFile(negative).declined);
    collected.waitUntil([](const Collected& c) { return c.errors.size() == 1; });
    EXPECT_EQ(std::string(receiveErrorOf(collected.errors[0]).what()), "protocol violation: negative file size -5");
    EXPECT_TRUE(testing::entriesOf(folder).empty());
}

// An offer the disk has no room for is declined before anything is written, and a disk that fills up
// during a transfer ends it with the partial file kept; both reach onError as `noSpace`.
TEST_F(ReceiverTest, AFileTheDiskCannotTakeIsDeclinedOrEndsWithItsPartialKept) {
    const SmallDisk disk(folder, 48 << 20);
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    const auto port = start(*receiver);

    PhoneSender::FileToSend huge("huge.bin", Bytes(10, 1));
    huge.advertisedSize = std::int64_t{100} << 30;
    EXPECT_TRUE(phone(port, phoneKey).sendFile(huge).declined);
    collected.waitUntil([](const Collected& c) { return c.errors.size() == 1; });
    const auto declined = receiveErrorOf(collected.errors[0]);
    EXPECT_EQ(declined.errorCase(), ReceiveErrorCase::noSpace);
    EXPECT_TRUE(std::string(declined.what()).starts_with("not enough space: 107374182400 bytes needed, "))
        << declined.what();
    EXPECT_TRUE(testing::entriesOf(folder).empty());

    auto sender = phone(port, phoneKey);
    sender.handshake();
    sender.send(transport::FileOffer{"fills.bin", 20 << 20, "application/octet-stream", "T-full"});
    ASSERT_TRUE(sender.receive().has_value());
    sender.sendChunk(Bytes(1 << 20, 2));
    // The disk fills once the first chunk is on it: a landing that wrote nothing leaves no partial behind.
    const auto firstChunkWritten = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(folder / "fills.bin.partial", error);
        return !error && size == (1U << 20);
    };
    ASSERT_TRUE(testing::pollUntil(firstChunkWritten));
    disk.fill();
    try {
        for (int i = 0; i < 19; ++i) sender.sendChunk(Bytes(1 << 20, 2));
        sender.send(transport::Done{});
    } catch (const std::exception&) {
        // the desktop closed the connection when the disk was full
    }
    collected.waitUntil([](const Collected& c) { return c.errors.size() == 2; });
    const auto full = receiveErrorOf(collected.errors[1]);
    EXPECT_EQ(full.errorCase(), ReceiveErrorCase::noSpace);
    EXPECT_EQ(std::string(full.what()), "file write failed: No space left on device");
    EXPECT_EQ(testing::entriesOf(folder),
              (std::set<std::string>{"filler", "fills.bin.partial", "fills.bin.partial.meta.json"}));
    EXPECT_TRUE(collected.files.empty());
    stopAndExpectTheEnd(*receiver);
}

TEST_F(ReceiverTest, StartFailuresEndTheRunBeforeAnythingIsAccepted) {
    auto holder = platform::listenTcp(platform::CoreRuntime::shared().makeStrand(), 0);
    const auto busyPort = holder.local_endpoint().port();
    auto receiver = makeReceiver({}, busyPort);
    receiver->stop();  // before a run, and twice: nothing happens
    receiver->stop();
    auto run = platform::CoreRuntime::shared().spawn(receiver->run({}));
    testing::expectFailure<ReceiverError>(std::move(run), ReceiverErrorCase::portInUse,
                                          "listener start failed: Address already in use");
}

// Only files need the receive folder: one that cannot take them declines each file and fails it with its
// reason, while texts still arrive; one that is gone is made when the service starts.
TEST_F(ReceiverTest, AFolderThatCannotTakeFilesStopsOnlyFiles) {
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::optional<std::string> fileFailure;
        ReceiveErrorCase failureCase = ReceiveErrorCase::fileWriteFailed;
    };
    std::optional<SmallDisk> readOnly;
    const std::vector<Case> cases{
        {"on a read-only disk", [&] { readOnly.emplace(folder, std::int64_t{64} << 20, MS_RDONLY); },
         "file write failed: Read-only file system", ReceiveErrorCase::diskFailed},
        {"gone", [this] { std::filesystem::remove_all(folder); }, std::nullopt},
        {"a file in its place",
         [this] {
             std::filesystem::remove_all(folder);
             std::ofstream(folder) << "not a folder";
         },
         "file write failed: Not a directory"},
        {"under a file",
         [this] {
             std::filesystem::remove_all(folder);
             std::ofstream(folder) << "not a folder";
             folder /= "Inside";
         },
         "file write failed: Not a directory"},
    };
    const std::filesystem::path original = folder;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        folder = original;
        test.arrange();
        collected.clips.clear();
        collected.errors.clear();
        auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
        const auto port = start(*receiver);

        phone(port, phoneKey).sendMessage(transport::Clipboard{"still here", "text/plain"});
        collected.waitUntil([](const Collected& c) { return !c.clips.empty(); });
        EXPECT_EQ(collected.clips.front().text, "still here");

        const auto sent = phone(port, phoneKey).sendFile({"photo.jpg", Bytes(10, 3)});
        if (test.fileFailure) {
            EXPECT_TRUE(sent.declined);
            collected.waitUntil([](const Collected& c) { return !c.errors.empty(); });
            EXPECT_EQ(std::string(receiveErrorOf(collected.errors.front()).what()), *test.fileFailure);
            EXPECT_EQ(receiveErrorOf(collected.errors.front()).errorCase(), test.failureCase);
        } else {
            EXPECT_TRUE(sent.resume.has_value());
            collected.waitUntil([](const Collected& c) { return !c.files.empty(); });
            EXPECT_EQ(collected.files.front().savedAt, folder / "photo.jpg");
        }
        stopAndExpectTheEnd(*receiver);
        collected.files.clear();
        readOnly.reset();
    }
}

}  // namespace
}  // namespace fernlatch
