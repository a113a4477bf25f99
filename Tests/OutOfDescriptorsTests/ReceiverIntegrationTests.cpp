/*
 * Checks that a receiver whose accept fails for lack of descriptors keeps serving. Four client
 * sockets are made first. The soft limit is then set just above the highest of them, and every
 * free number below it is filled with /dev/null, so connecting those sockets leaves the service's
 * accept with EMFILE. After several retry pauses, the fillers, the limit and the clients are
 * released in turn. The service must still be running, a later transfer must arrive, and the retry
 * message must appear exactly once.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "FernLatchCore/Receiver.h"
#include "Support/LogCapture.h"
#include "SupportCore/PhoneSender.h"
#include "SupportCore/ReceiverTest.h"

namespace fernlatch {
namespace {

using namespace std::chrono_literals;
using testing::ReceiverTest;

TEST_F(ReceiverTest, RunningOutOfDescriptorsPausesTheServiceAndDoesNotEndIt) {
    auto receiver = makeReceiver({testing::rawPublicKey(phoneKey)});
    const auto port = start(*receiver);
    testing::LogCapture log;

    // Sockets made while descriptors are left, connected once none are: the service's accept finds none.
    std::vector<int> waiting;
    for (int i = 0; i < 4; ++i) waiting.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit none = previous;
    // The limit is the highest socket number plus one: sockets 7 to 10 give a limit of 11, so they
    // stay usable while nothing at or above 11 can be opened.
    none.rlim_cur = static_cast<rlim_t>(*std::max_element(waiting.begin(), waiting.end()) + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    std::vector<int> fillers;  // every free number below the limit
    // The loop stops at the first failing open, by which point every number below the limit is
    // taken.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // Connecting needs no new descriptor in this process, because the sockets already exist; only
    // the service's accept runs into the limit.
    for (int fd : waiting) ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    std::this_thread::sleep_for(4 * Receiver::acceptRetryPause);  // several accepts fail meanwhile

    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &previous), 0);
    for (int fd : waiting) ::close(fd);
    // A zero wait only polls: a future already ready would mean the service had ended during the
    // shortage.
    ASSERT_EQ(running.wait_for(0ms), std::future_status::timeout)
        << "the service ended; it logged " << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(phone(port, phoneKey).sendFile({"later.bin", Bytes(1000, 9)}).endedByDesktop);
    collected.waitUntil([](const Collected& c) { return c.files.size() == 1; });
    const auto lines = log.lines();
    // Several accepts failed while the sockets waited, yet the message must be logged only once,
    // so repeated failures do not flood the log.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "accept failed, trying again: Too many open files"), 1);
    stopAndExpectTheEnd(*receiver);
}

}  // namespace
}  // namespace fernlatch
