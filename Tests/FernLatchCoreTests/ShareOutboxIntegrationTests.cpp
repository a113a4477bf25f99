/*
 * Runs ShareOutbox::postPending in a separate process over a private session bus and checks that
 * an observer in the test process receives the pending notification with an empty object. It also
 * checks that posting with no listener, or with no reachable bus, returns normally. HeldChild
 * forks its worker at once and parks it on a pipe read. release() lets it run, and exitStatus()
 * reaps it and turns how it ended into a number.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <string>
#include <system_error>

#include "FernLatchCore/ShareOutbox.h"
#include "Platform/NamedSignal.h"
#include "Support/PrivateSessionBus.h"
#include "Support/Waiting.h"

namespace fernlatch {
namespace {

using fernlatch::testing::PrivateSessionBus;
using fernlatch::testing::SessionBusAddressScope;

// A process of its own for `work`, forked at construction (while the test is still single-threaded, so
// the child inherits no lock held by another thread) and held until release().
class HeldChild {
public:
    explicit HeldChild(const std::function<void()>& work) {
        int go[2];
        // Both ends of the pipe are close-on-exec. The child closes the write end, so its read
        // sees end of file once the parent's copy is closed without writing.
        if (::pipe2(go, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
        pid_ = ::fork();
        if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
        if (pid_ == 0) {
            ::close(go[1]);
            char byte = 0;
            ssize_t count;
            // The read is retried on EINTR. A zero-byte read means the parent closed the pipe
            // without releasing the child.
            while ((count = ::read(go[0], &byte, 1)) < 0 && errno == EINTR) {
            }
            if (count != 1) ::_exit(2);  // the test ended without releasing the child
            try {
                // An exception from work becomes exit code 1. _exit skips atexit handlers and
                // static destructors, so the child does not run the test process's cleanup.
                work();
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(go[0]);
        release_ = go[1];
    }

    ~HeldChild() {
        // Reaps a child the test never waited for. The wait first closes the write end, so an
        // unreleased child ends with code 2 rather than blocking waitpid forever.
        if (pid_ > 0) exitStatus();
    }

    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

    void release() {
        EXPECT_EQ(::write(release_, "x", 1), 1);
        closeRelease();
    }

    // Waits for the child; its exit code, or -1 when it did not exit normally.
    int exitStatus() {
        // Closing the write end before waiting is what lets a child that was never released
        // finish.
        closeRelease();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // A child killed by a signal gives -1, which never equals the 0 the test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    void closeRelease() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
    }

    pid_t pid_ = -1;
    int release_ = -1;
};

TEST(ShareOutboxIntegrationTests, PostPendingFromTheShareHelpersProcessReachesTheApplication) {
    PrivateSessionBus bus;
    // The child is forked before the observer exists but runs only after release, which comes
    // after the observer is constructed.
    HeldChild shareHelper([] { ShareOutbox::postPending(); });

    std::promise<std::string> seen;
    std::atomic<bool> first{true};
    platform::NamedSignalObserver application(std::string(ShareOutbox::pendingNotification),
                                              [&](const std::string& object) {
                                                  // exchange lets only the first callback fulfil the
                                                  // promise, because a second set_value would throw.
                                                  if (first.exchange(false)) seen.set_value(object);
                                              });
    shareHelper.release();
    EXPECT_EQ(shareHelper.exitStatus(), 0);

    auto object = seen.get_future();
    // Waits at most the shared wait limit, so a lost notification fails the test instead of
    // hanging it.
    ASSERT_EQ(object.wait_for(testing::waitLimit), std::future_status::ready) << "the observer saw no post";
    EXPECT_EQ(object.get(), "") << "a pending post carries no object";
}

TEST(ShareOutboxIntegrationTests, PostPendingWithNobodyListeningOrNoBusReturnsNormally) {
    {
        PrivateSessionBus bus;
        EXPECT_NO_THROW(ShareOutbox::postPending());
    }
    // For the rest of the test, the session bus address points at a bus that does not exist.
    SessionBusAddressScope nowhere(fernlatch::testing::missingSessionBusAddress);
    EXPECT_NO_THROW(ShareOutbox::postPending());
}

}  // namespace
}  // namespace fernlatch
