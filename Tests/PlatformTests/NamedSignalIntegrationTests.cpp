#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Log.h"
#include "Platform/NamedSignal.h"
#include "Support/PrivateSessionBus.h"
#include "Support/Throws.h"
#include "Support/Waiting.h"

namespace fernlatch::platform {
namespace {

using fernlatch::testing::PrivateSessionBus;
using fernlatch::testing::SessionBusAddressScope;
using fernlatch::testing::thrownBy;
using ::testing::ElementsAre;

// What an observer's callback was given, in order, from its own thread.
class Inbox {
public:
    NamedSignalObserver::Callback sink() {
        return [this](const std::string& object) {
            std::lock_guard lock(mutex_);
            objects_.push_back(object);
            changed_.notify_all();
        };
    }

    // The objects so far, once there are at least `count` of them or the tests' wait limit has passed.
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, testing::waitLimit, [&] { return objects_.size() >= count; });
        return objects_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> objects_;
};

struct LogLine {
    LogLevel level;
    std::string message;
};

// Collects log lines for its lifetime; lines may come from observer threads.
class LogRecorder {
public:
    LogRecorder() {
        setLogSink([this](LogLevel level, std::string_view, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, std::string(message)});
            changed_.notify_all();
        });
    }
    ~LogRecorder() { setLogSink({}); }

    std::vector<LogLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // The first error line, waiting up to the tests' wait limit for one.
    std::optional<std::string> waitForError() {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        changed_.wait_for(lock, testing::waitLimit, [&] {
            for (const auto& line : lines_) {
                if (line.level == LogLevel::error) {
                    found = line.message;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LogLine> lines_;
};

TEST(NamedSignalIntegrationTests, ObserverGetsTheObjectsOfItsOwnNameOnly) {
    PrivateSessionBus bus;
    Inbox apples;
    Inbox pears;
    NamedSignalObserver appleObserver("test.apple", apples.sink());
    NamedSignalObserver pearObserver("test.pear", pears.sink());

    postNamedSignal("test.pear", "1");
    postNamedSignal("test.apple", "2/two");
    EXPECT_THAT(pears.waitFor(1), ElementsAre("1"));
    EXPECT_THAT(apples.waitFor(1), ElementsAre("2/two"));

    // The bus handed "1" to every matching connection before this post was even sent, so a "1" wrongly
    // let through to the apple observer would show up ahead of the empty object.
    postNamedSignal("test.apple");
    EXPECT_THAT(apples.waitFor(2), ElementsAre("2/two", ""));
    EXPECT_THAT(pears.waitFor(1), ElementsAre("1"));
}

TEST(NamedSignalIntegrationTests, AnyNameCanBeObservedWithoutEscapingByTheCaller) {
    PrivateSessionBus bus;
    // Quotes, commas and backslashes are D-Bus match-rule syntax, which a name must never have to care about.
    for (const char* name : {"com.pellwick.fernlatch.share-pending", "it's", "x',arg1='y", "back\\slash", "ünï code"}) {
        SCOPED_TRACE(name);
        Inbox inbox;
        NamedSignalObserver observer(name, inbox.sink());
        postNamedSignal(name, "object");
        EXPECT_THAT(inbox.waitFor(1), ElementsAre("object"));
    }
}

// Posts from one raw connection, so the bus delivers them in the order sent.
class RawPoster {
public:
    RawPoster() {
        int result = sd_bus_open_user(&bus_);
        if (result < 0) ADD_FAILURE() << "sd_bus_open_user: " << result;
    }
    ~RawPoster() { sd_bus_flush_close_unref(bus_); }

    template <class... Arguments>
    void post(const char* signature, Arguments... arguments) {
        int result = sd_bus_emit_signal(bus_, "/com/pellwick/fernlatch", "com.pellwick.fernlatch.Notify", "Posted",
                                        signature, arguments...);
        if (result >= 0) result = sd_bus_flush(bus_);
        EXPECT_GE(result, 0) << "posting a " << signature << " signal";
    }

private:
    sd_bus* bus_ = nullptr;
};

TEST(NamedSignalIntegrationTests, OtherSendersMeetTheDocumentedSignalAndOtherShapesAreIgnored) {
    PrivateSessionBus bus;
    Inbox inbox;
    NamedSignalObserver observer("test.name", inbox.sink());
    RawPoster poster;
    poster.post("s", "test.name");
    poster.post("si", "test.name", 7);
    poster.post("ss", "test.name", "from a raw sender");
    poster.post("sss", "test.name", "too", "long");
    poster.post("ss", "test.name", "last");
    EXPECT_THAT(inbox.waitFor(2), ElementsAre("from a raw sender", "last"));
}

TEST(NamedSignalIntegrationTests, CallbackThatThrowsLosesOnlyItsSignal) {
    PrivateSessionBus bus;
    LogRecorder log;
    Inbox inbox;
    auto deliver = inbox.sink();
    NamedSignalObserver observer("test.name", [&](const std::string& object) {
        deliver(object);
        if (object == "bad") throw std::runtime_error("callback failure");
    });
    postNamedSignal("test.name", "bad");
    EXPECT_THAT(inbox.waitFor(1), ElementsAre("bad"));
    postNamedSignal("test.name", "good");
    EXPECT_THAT(inbox.waitFor(2), ElementsAre("bad", "good"));
    EXPECT_EQ(log.waitForError(), "an observer of test.name failed; the signal is dropped");
}

TEST(NamedSignalIntegrationTests, WithoutASessionBusPostingIsQuietAndObservingThrows) {
    LogRecorder log;
    SessionBusAddressScope nowhere(fernlatch::testing::missingSessionBusAddress);

    postNamedSignal("test.name", "object");
    for (const auto& line : log.lines()) EXPECT_EQ(line.level, LogLevel::debug) << line.message;

    auto error = thrownBy<NamedSignalError>([] { NamedSignalObserver("test.name", [](const std::string&) {}); });
    EXPECT_EQ(error.errorCase(), NamedSignalErrorCase::noSessionBus);
    EXPECT_STREQ(error.what(), "no session bus: No such file or directory");
}

TEST(NamedSignalIntegrationTests, ObserverOutlivingItsBusLogsTheLossAndStopsCleanly) {
    LogRecorder log;
    std::optional<PrivateSessionBus> bus(std::in_place);
    Inbox inbox;
    std::optional<NamedSignalObserver> observer(std::in_place, "test.name", inbox.sink());
    bus.reset();
    auto error = log.waitForError();
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(*error, ::testing::StartsWith("session bus connection lost: "));
    observer.reset();  // must not hang on a thread that has already ended
}

}  // namespace
}  // namespace fernlatch::platform
