#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Log.h"

namespace fernlatch::platform {
namespace {

struct Entry {
    LogLevel level;
    std::string category;
    std::string message;
    bool operator==(const Entry&) const = default;
};

class LogTests : public ::testing::Test {
protected:
    std::vector<Entry> entries;

    void record() {
        setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            entries.push_back({level, std::string(category), std::string(message)});
        });
    }

    void TearDown() override {
        setLogSink({});
        setLogIdentifier("com.pellwick.fernlatch");
    }
};

TEST_F(LogTests, InjectedSinkReceivesLevelCategoryAndMessage) {
    record();
    Logger("receiver").debug("accepted 127.0.0.1:5000");
    Logger("pairing").info("advertising");
    Logger("receiver").error("file write failed: disk full");
    EXPECT_EQ(entries, (std::vector<Entry>{
                           {LogLevel::debug, "receiver", "accepted 127.0.0.1:5000"},
                           {LogLevel::info, "pairing", "advertising"},
                           {LogLevel::error, "receiver", "file write failed: disk full"},
                       }));
}

TEST_F(LogTests, DefaultSinkWritesOneLineToStderrWithoutAJournal) {
    if (std::filesystem::exists("/run/systemd/journal/socket")) {
        GTEST_SKIP() << "the journal is running here, so the default sink writes there";
    }
    record();
    setLogSink({});
    ::testing::internal::CaptureStderr();
    Logger("receiver").info("listening");
    setLogIdentifier("com.pellwick.fernlatch.share");
    Logger("outbox").error("staging failed");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "com.pellwick.fernlatch[receiver] listening\n"
              "com.pellwick.fernlatch.share[outbox] staging failed\n");
    EXPECT_TRUE(entries.empty());
}

TEST_F(LogTests, LoggingFromManyThreadsReachesTheSinkWhole) {
    // The sink itself is not thread-safe; the logger must serialise calls into it.
    record();
    constexpr int threads = 4;
    constexpr int linesEach = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            Logger log("thread" + std::to_string(t));
            for (int i = 0; i < linesEach; ++i) log.info(std::to_string(i));
        });
    }
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(entries.size(), std::size_t{threads * linesEach});
    std::vector<int> next(threads, 0);
    for (const auto& entry : entries) {
        int t = std::stoi(entry.category.substr(6));
        EXPECT_EQ(entry.message, std::to_string(next[t]++));
    }
}

}  // namespace
}  // namespace fernlatch::platform
