#include "FernLatchMenu/Models/ClipHistory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/SecureFile.h"
#include "Platform/Uuid.h"
#include "Support/FileChecks.h"
#include "Support/LogCapture.h"
#include "Support/TempHome.h"
#include "SupportQt/CoreApplication.h"

namespace fernlatch::menu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::entriesOf;
using testing::modeOf;

Clip clip(std::string text, Clip::Direction direction = Clip::Direction::incoming,
          std::optional<std::string> pubkey = "key-1") {
    return Clip{.id = platform::randomUuidString(),
                .text = std::move(text),
                .direction = direction,
                .peerName = "Pixel 8",
                .peerPubkey = std::move(pubkey),
                .date = Date(std::chrono::seconds(1718000000) + std::chrono::microseconds(250))};
}

class ClipHistoryTests : public ::testing::Test {
protected:
    ClipHistoryTests() { testing::ensureQtCore(); }

    fs::path file() const { return home_.dataHome() / "FernLatch" / "clips.json"; }

    json onDisk() const { return json::parse(asText(platform::SecureFile::readAll(file()))); }

    void writeFile(const std::string& text) const { platform::SecureFile::writeAtomically(file(), asBytes(text)); }

    // Puts `added` first, as the clipboard service does, and schedules the save.
    static void add(ClipHistory& history, const Clip& added) {
        auto clips = history.clips.value();
        clips.insert(clips.begin(), added);
        history.clips = clips;
        history.scheduleSave();
    }

    // `history` once it has read its file.
    static const ClipHistory& loaded(const ClipHistory& history) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return history.isLoaded(); }));
        return history;
    }

    testing::TempHome home_;
};

TEST_F(ClipHistoryTests, ChangesOfOneTurnCostOneWriteOfTheNewestListPrivateToTheUser) {
    std::vector<std::vector<Clip>> writes;
    const Clip first = clip("first", Clip::Direction::outgoing);
    const Clip second = clip("second");
    const Clip third = clip("third", Clip::Direction::incoming, std::nullopt);
    {
        ClipHistory history(file(), [&](const std::vector<Clip>& clips, const fs::path& target) {
            writes.push_back(clips);
            ClipHistory::write(clips, target);
        });
        EXPECT_TRUE(history.clips.value().empty());
        add(history, first);
        add(history, second);
        add(history, third);
        QCoreApplication::processEvents();
    }  // the history waits for its writer when it goes

    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (std::vector<Clip>{third, second, first}));
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(modeOf(file().parent_path()), 0700);
    EXPECT_EQ(entriesOf(file().parent_path()), std::set<std::string>{"clips.json"});

    const ClipHistory reread(file());
    EXPECT_EQ(loaded(reread).clips.value(), (std::vector<Clip>{third, second, first}));
    EXPECT_EQ(onDisk()[0].contains("peerPubkey"), false);
    EXPECT_EQ(onDisk()[1]["peerPubkey"], "key-1");
    EXPECT_EQ(onDisk()[2]["direction"], "outgoing");
    EXPECT_EQ(onDisk()[2]["date"], 1718000000.00025);
}

TEST_F(ClipHistoryTests, TheHistoryHasNoLimitAndKeepsItsOrder) {
    std::vector<Clip> many;
    for (int i = 0; i < 1000; ++i) many.push_back(clip("clip " + std::to_string(i)));
    {
        ClipHistory history(file());
        history.clips = many;
        history.scheduleSave();
    }
    EXPECT_EQ(loaded(ClipHistory(file())).clips.value(), many);
}

TEST_F(ClipHistoryTests, ASaveStillOwedWhenTheHistoryGoesIsWritten) {
    {
        ClipHistory history(file());
        add(history, clip("late"));
    }
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(onDisk()[0]["text"], "late");
}

TEST_F(ClipHistoryTests, ClipsRecordedWhileTheFileIsReadComeFirstAndItsClipsAreNeverLost) {
    const Clip older = clip("older");
    const Clip old = clip("old");
    const Clip early = clip("recorded early");
    for (const bool waitForTheRead : {true, false}) {
        ClipHistory::write({older, old}, file());
        {
            ClipHistory history(file());
            add(history, early);  // before the read has landed: the list holds only this clip
            EXPECT_EQ(history.clips.value(), std::vector<Clip>{early});
            if (waitForTheRead) {
                EXPECT_EQ(loaded(history).clips.value(), (std::vector<Clip>{early, older, old}));
            }
        }  // going before the read landed, the history still writes the file's clips with the new one
        EXPECT_EQ(loaded(ClipHistory(file())).clips.value(), (std::vector<Clip>{early, older, old})) << waitForTheRead;
    }
}

TEST_F(ClipHistoryTests, AFaultyFileGivesAnEmptyHistoryThatTheNextChangeReplaces) {
    const std::string good = R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","text":"a","direction":"incoming",)"
                             R"("peerName":"P","date":1718000000})";
    struct Case {
        std::string file;
        std::string logged;  // empty: nothing
    };
    const Case cases[] = {
        {"[" + good + "]", ""},
        {R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","text":"a","direction":"sideways","peerName":"P",)"
         R"("date":1}])",
         R"(clip history unreadable, starting empty: key "direction" is neither "incoming" nor "outgoing")"},
        {R"([{"id":"not-a-uuid","text":"a","direction":"incoming","peerName":"P","date":1}])",
         R"(clip history unreadable, starting empty: key "id" is not a UUID)"},
        {"[" + good + R"(,{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3302","text":"b","direction":"outgoing","date":1}])",
         R"(clip history unreadable, starting empty: key "peerName" missing)"},
        {R"({"clips":[]})", "clip history unreadable, starting empty: the file is not a JSON array"},
    };
    for (const Case& c : cases) {
        writeFile(c.file);
        testing::LogCapture log;
        const ClipHistory history(file());
        EXPECT_EQ(loaded(history).clips.value().size(), c.logged.empty() ? 1u : 0u) << c.file;
        EXPECT_EQ(log.lines(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
        EXPECT_EQ(asText(platform::SecureFile::readAll(file())), c.file) << "reading changed the file";
    }
    {
        ClipHistory history(file());
        add(history, clip("new"));
    }
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(onDisk()[0]["text"], "new");

    fs::remove(file());
    testing::LogCapture log;
    EXPECT_TRUE(loaded(ClipHistory(file())).clips.value().empty());
    EXPECT_TRUE(log.lines().empty()) << "a missing file is no fault";
}

TEST_F(ClipHistoryTests, AWriteThatFailsIsLoggedAndTheListKept) {
    fs::create_directories(home_.dataHome());
    platform::SecureFile::writeAtomically(home_.dataHome() / "FernLatch", toBytes("a file where the folder goes"));
    testing::LogCapture log;
    {
        ClipHistory history(file());
        add(history, clip("kept"));
        QCoreApplication::processEvents();
        EXPECT_EQ(history.clips.value().size(), 1u);
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{"clip history save failed: cannot create folder " +
                                                    file().parent_path().string() + ": Not a directory"});
}

TEST_F(ClipHistoryTests, TheClipOnTheClipboardIsTheNewestWithItsText) {
    ClipHistory history(file());
    const Clip newer = clip("same");
    const Clip older = clip("same");
    const Clip composed = clip("caf\u00e9");
    const Clip empty = clip("");
    const Clip kelvin = clip("20 \u212A");  // the Kelvin sign, whose canonical form is the letter K
    history.clips = std::vector<Clip>{newer, composed, older, empty, kelvin};

    EXPECT_EQ(history.clipOnClipboard("same"), newer);
    EXPECT_EQ(history.clipOnClipboard("cafe\u0301"), composed) << "canonically equal texts are the same";
    EXPECT_EQ(history.clipOnClipboard("20 K"), kelvin) << "a text of ASCII alone is found among others too";
    EXPECT_EQ(history.clipOnClipboard("other"), std::nullopt);
    EXPECT_EQ(history.clipOnClipboard(""), std::nullopt) << "even though an empty clip exists";
    EXPECT_EQ(history.clipOnClipboard(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace fernlatch::menu
