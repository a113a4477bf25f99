#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"
#include "Platform/Folder.h"
#include "Platform/Log.h"
#include "Platform/SecureFile.h"
#include "Platform/StagingFolder.h"
#include "Platform/Uuid.h"
#include "Share/BatchStaging.h"
#include "Share/ShareError.h"
#include "ShareTests/ShareTesting.h"
#include "Support/FileChecks.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempHome.h"

namespace fernlatch::share {
namespace {

using fernlatch::testing::contentOf;

namespace fs = std::filesystem;
using testing::entriesOf;
using testing::modeOf;

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class BatchStagingTests : public ::testing::Test {
protected:
    BatchStagingTests() {
        platform::setLogSink([this](platform::LogLevel, std::string_view category, std::string_view message) {
            if (category != "ext") return;  // the helper's own lines, not those of the signal layer
            std::lock_guard lock(mutex_);
            logLines_.push_back(std::string(message));
        });
    }
    ~BatchStagingTests() override { platform::setLogSink({}); }

    // A file under the test's own folder (not the container) with the given content.
    fs::path source(const fs::path& relative, const std::string& content) {
        const fs::path path = home_.root() / "files" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path outbox() const { return home_.dataHome() / "group.com.pellwick.fernlatch" / "Outbox"; }

    std::vector<std::string> logLines() {
        std::lock_guard lock(mutex_);
        return logLines_;
    }

    testing::TempHome home_;
    // The pending signal goes nowhere: these tests need no bus, and must not reach the user's.
    testing::SessionBusAddressScope noBus_{testing::missingSessionBusAddress};
    std::mutex mutex_;
    std::vector<std::string> logLines_;
};

TEST_F(BatchStagingTests, StagesCopiesUnderFreeNamesWithTheManifestLastAndNothingHiddenLeft) {
    const fs::path a = source("x/report.pdf", "first");
    const fs::path b = source("y/report.pdf", "second");
    const fs::path c = source("z/report.pdf", std::string("third\0with a NUL", 16));
    testing::UmaskScope permissive(0);
    const std::int64_t before = nowMs();

    const StagedBatch batch = stageBatch({a, b, c}, std::nullopt);

    const std::string& id = batch.manifest.id;
    EXPECT_TRUE(platform::isUuidString(id)) << id;
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << "the id is upper case: " << id;
    EXPECT_EQ(batch.folder, outbox() / id);
    EXPECT_EQ(entriesOf(outbox()), (std::set<std::string>{id})) << "no hidden staging folder is left";
    EXPECT_EQ(ShareOutbox::readyBatches(), (std::vector<fs::path>{batch.folder}));
    EXPECT_EQ(entriesOf(batch.folder), (std::set<std::string>{"report.pdf", "report 2.pdf", "report 3.pdf",
                                                              std::string(ShareOutbox::manifestName)}));
    EXPECT_EQ(contentOf(batch.folder / "report.pdf"), "first");
    EXPECT_EQ(contentOf(batch.folder / "report 2.pdf"), "second");
    EXPECT_EQ(contentOf(batch.folder / "report 3.pdf"), contentOf(c));

    for (const fs::path& folder : {outbox().parent_path(), outbox(), batch.folder})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    for (const char* name : {"report.pdf", "report 2.pdf", "report 3.pdf", "manifest.json"}) {
        EXPECT_EQ(modeOf(batch.folder / name), 0600u) << name;
    }

    const auto manifest = nlohmann::json::parse(contentOf(batch.folder / ShareOutbox::manifestName));
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest.size(), 4u) << "exactly id, createdAtMs, files and sources: " << manifest.dump();
    EXPECT_EQ(manifest.at("id"), id);
    EXPECT_EQ(manifest.at("files"), (std::vector<std::string>{"report.pdf", "report 2.pdf", "report 3.pdf"}));
    EXPECT_EQ(manifest.at("sources"), (std::vector<std::string>{a.string(), b.string(), c.string()}));
    const auto createdAtMs = manifest.at("createdAtMs").get<std::int64_t>();
    EXPECT_GE(createdAtMs, before);
    EXPECT_LE(createdAtMs, nowMs());
    EXPECT_EQ(ShareOutbox::readManifest(*platform::Folder::open(batch.folder)), batch.manifest);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"staged 3 file(s) in batch " + id}));
}

TEST_F(BatchStagingTests, NumbersTheNameBeforeItsLastExtension) {
    const struct {
        const char* name;
        const char* third;
    } cases[] = {
        {"report.pdf", "report 3.pdf"},           {"README", "README 3"},
        {"archive.tar.gz", "archive.tar 3.gz"},   {".profile", ".profile 3"},
        {"photo.2024.jpeg", "photo.2024 3.jpeg"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberedName(c.name, 3), c.third);

    const StagedBatch batch = stageBatch({source("1/README", "a"), source("2/README", "b"),
                                          source("1/archive.tar.gz", "c"), source("2/archive.tar.gz", "d")},
                                         std::nullopt);
    EXPECT_EQ(batch.manifest.files,
              (std::vector<std::string>{"README", "README 2", "archive.tar.gz", "archive.tar 2.gz"}));
}

// Neither the manifest's name nor that of the application's sent record is given to a copy.
TEST_F(BatchStagingTests, FilesNamedLikeTheBatchsOwnFilesDoNotTakeTheirPlace) {
    const StagedBatch batch =
        stageBatch({source("1/manifest.json", "shared bytes"), source("2/sent.jsonl", "shared lines")}, std::nullopt);

    EXPECT_EQ(batch.manifest.files, (std::vector<std::string>{"manifest 2.json", "sent 2.jsonl"}));
    EXPECT_EQ(contentOf(batch.folder / "manifest 2.json"), "shared bytes");
    EXPECT_EQ(contentOf(batch.folder / "sent 2.jsonl"), "shared lines");
    EXPECT_EQ(ShareOutbox::readManifest(*platform::Folder::open(batch.folder)), batch.manifest);
    EXPECT_TRUE(ShareOutbox::keepsSentRecord(batch.manifest));
}

TEST_F(BatchStagingTests, WritesTheChosenKeysInTheGivenOrder) {
    const StagedBatch batch = stageBatch({source("a.txt", "a")}, std::vector<std::string>{"key-B", "key-A"});

    const auto manifest = nlohmann::json::parse(contentOf(batch.folder / ShareOutbox::manifestName));
    EXPECT_EQ(manifest.at("targetPubkeys"), (std::vector<std::string>{"key-B", "key-A"}));
}

TEST_F(BatchStagingTests, SkipsWhatIsNoReadableRegularFileAndStagesTheRestFollowingTheUsersLinks) {
    const fs::path good = source("good.txt", "good");
    const fs::path folder = home_.root() / "files" / "a folder";
    fs::create_directories(folder);
    const fs::path target = home_.root() / "elsewhere" / "notes.txt";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "what the link names";
    const fs::path link = home_.root() / "files" / "link.txt";
    fs::create_symlink(target, link);
    const fs::path folderLink = home_.root() / "files" / "folder link";
    fs::create_symlink(folder, folderLink);
    const fs::path fifo = home_.root() / "files" / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path missing = home_.root() / "files" / "missing.txt";

    const StagedBatch batch =
        stageBatch({folder, link, folderLink, good, fs::path("/dev/null"), fifo, missing}, std::nullopt);

    EXPECT_EQ(batch.manifest.files, (std::vector<std::string>{"link.txt", "good.txt"}));
    // The user shared the link: it names the copy, as the file manager showed it.
    EXPECT_EQ(batch.manifest.sources, (std::vector<std::string>{link.string(), good.string()}));
    EXPECT_EQ(entriesOf(batch.folder), (std::set<std::string>{"link.txt", "good.txt", "manifest.json"}));
    EXPECT_EQ(contentOf(batch.folder / "link.txt"), "what the link names");
    EXPECT_FALSE(fs::is_symlink(batch.folder / "link.txt"));
    const std::vector<std::string> failures = {
        "a folder isn't a file FernLatch can send", "folder link isn't a file FernLatch can send",
        "null isn't a file FernLatch can send",     "fifo isn't a file FernLatch can send",
        "missing.txt is no longer there",
    };
    std::vector<std::string> logged;
    for (const std::string& failure : failures) logged.push_back("copy failed: " + failure);
    logged.push_back("staged 2 file(s) in batch " + batch.manifest.id);
    EXPECT_EQ(logLines(), logged);
    EXPECT_EQ(batch.failures, failures);
}

TEST_F(BatchStagingTests, ASparseFileIsCopiedWithItsHolesAndItsBytes) {
    const fs::path sparse = home_.root() / "files" / "disk.img";
    fs::create_directories(sparse.parent_path());
    constexpr off_t size = 64 << 20;
    {
        std::ofstream out(sparse, std::ios::binary);
        out << "head";
        out.seekp(30 << 20);
        out << "middle";
        out.seekp(size - 4);
        out << "tail";
    }
    ASSERT_EQ(fs::file_size(sparse), static_cast<std::uintmax_t>(size));

    const StagedBatch batch = stageBatch({sparse}, std::nullopt);

    const fs::path copy = batch.folder / "disk.img";
    EXPECT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(size));
    struct stat status {};
    ASSERT_EQ(::stat(copy.c_str(), &status), 0);
    EXPECT_LT(status.st_blocks * 512, 8 << 20) << "the holes were written out";
    EXPECT_EQ(contentOf(copy), contentOf(sparse));
}

// A file whose size the kernel does not know (/proc gives 0) is copied to its end, not as an empty copy.
TEST_F(BatchStagingTests, AFileIsCopiedToItsEndWhateverSizeItGave) {
    const fs::path unknownSize = "/proc/version";
    ASSERT_EQ(fs::file_size(unknownSize), 0u);
    const std::string content = contentOf(unknownSize);
    ASSERT_FALSE(content.empty());

    const StagedBatch batch = stageBatch({unknownSize}, std::nullopt);
    EXPECT_EQ(contentOf(batch.folder / "version"), content);
}

// Many files of one name take the numbers in turn, each claimed with one try.
TEST_F(BatchStagingTests, ManyFilesOfOneNameTakeTheNumbersInTurn) {
    constexpr int count = 500;
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) files.push_back(source(std::to_string(i) + "/photo.jpg", std::to_string(i)));
    files.push_back(source("photo 2.jpg", "named like a number"));

    const StagedBatch batch = stageBatch(files, std::nullopt);
    ASSERT_EQ(batch.manifest.files.size(), files.size());
    EXPECT_EQ(batch.manifest.files[0], "photo.jpg");
    for (int i = 1; i < count; ++i) {
        EXPECT_EQ(batch.manifest.files[i], "photo " + std::to_string(i + 1) + ".jpg");
        EXPECT_EQ(contentOf(batch.folder / batch.manifest.files[i]), std::to_string(i));
    }
    EXPECT_EQ(batch.manifest.files.back(), "photo 2 2.jpg");
}

TEST_F(BatchStagingTests, AStopRequestedEndsTheStagingAndLeavesNoFolder) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(
        {
            try {
                stageBatch({source("a.txt", "a")}, std::nullopt, stop.get_token());
            } catch (const ShareError& error) {
                EXPECT_EQ(error.errorCase(), ShareErrorCase::cancelled);
                throw;
            }
        },
        ShareError);
    EXPECT_TRUE(entriesOf(outbox()).empty());
}

// More files than one batch holds are refused before anything is staged, with the sentence the share
// window shows.
TEST_F(BatchStagingTests, MoreFilesThanABatchHoldsAreRefusedBeforeAnythingIsStaged) {
    const std::vector<fs::path> files(ShareOutbox::maxBatchFiles + 1, source("a.txt", "a"));
    try {
        stageBatch(files, std::nullopt);
        ADD_FAILURE() << "staged";
    } catch (const ShareError& error) {
        EXPECT_EQ(error.errorCase(), ShareErrorCase::tooManyFiles);
        EXPECT_EQ(std::string(error.what()),
                  "FernLatch shares up to 10,000 files at once, and these are 10,001. Share them in smaller groups.");
        EXPECT_EQ(error.exitStatus(), 1);
    }
    EXPECT_FALSE(fs::exists(outbox())) << "something was staged";
}

// The batch opens before its files are copied, and each file is handed over whole: while the helper
// works on the third file, the application reads an open batch holding the first, the second passed over
// and the third still coming. A stop then ends the share with what was handed over: the manifest lists it
// with the failure, and the copies go, so the application sends no more.
TEST_F(BatchStagingTests, FilesAreHandedOverWholeAndAStopThenLeavesWhatWentWithNoMoreToSend) {
    const fs::path first = source("a.txt", "first");
    const fs::path last = source("c.txt", "third");
    std::stop_source stop;
    std::optional<ShareOutbox::BatchManifest> seen;
    std::vector<std::string> handedOver;
    std::vector<bool> settled;
    // The helper logs the file it could not read, on its own thread, before it copies the next.
    platform::setLogSink([&](platform::LogLevel, std::string_view category, std::string_view) {
        if (category != "ext" || seen) return;
        const auto batches = ShareOutbox::readyBatches();
        ASSERT_EQ(batches.size(), 1u);
        seen = ShareOutbox::readBatch(*platform::Folder::open(batches[0]));
        ASSERT_TRUE(seen);
        for (const auto& file : ShareOutbox::stagedFiles(*platform::Folder::open(batches[0]), seen->manifest))
            handedOver.push_back(file.copy.filename().string());
        settled = ShareOutbox::handedOver(*platform::Folder::open(batches[0]), seen->manifest.files, 0);
        stop.request_stop();
    });
    try {
        stageBatch({first, home_.root() / "files" / "b.txt", last}, std::nullopt, stop.get_token());
        ADD_FAILURE() << "staged";
    } catch (const ShareError& error) {
        EXPECT_EQ(error.errorCase(), ShareErrorCase::cancelled);
    }

    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->open);
    EXPECT_EQ(seen->manifest.files, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(seen->manifest.sizes, (std::vector<std::int64_t>{5, 0, 5}));
    EXPECT_EQ(handedOver, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(settled, std::vector<bool>{true}) << "b.txt, passed over, is still coming until c.txt is under way";

    const auto batches = ShareOutbox::readyBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(entriesOf(batches[0]), (std::set<std::string>{std::string(ShareOutbox::manifestName)}));
    const auto end = ShareOutbox::readBatch(*platform::Folder::open(batches[0]));
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->open);
    EXPECT_EQ(end->manifest.files, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(end->manifest.failure, "cancelled");
}

// The files go in groups, one flush a group: the first group is one file, the next two, then four; and a
// group ends once it holds its bytes, so a large file goes on its own as soon as it is copied. Each time
// the helper fails to read a file, the application's view of how far it came (ShareOutbox::handedOver)
// holds the groups handed over and nothing of the group under way: not one of its copies made already,
// and none of its files taken for passed over.
TEST_F(BatchStagingTests, FilesAreHandedOverInGroupsThatGrowAndTheApplicationSeesNoGroupUnderWay) {
    struct Case {
        std::vector<std::string> names;  // "bad…" is a file that is not there
        std::vector<std::vector<bool>> views;
    };
    const std::vector<Case> cases = {
        {{"a", "b", "bad1", "c", "d", "e", "bad2", "f", "g"}, {{true}, {true, true, false, true}}},
        {{"a", "big", "bad1", "c", "bad2"}, {{true, true}, {true, true, false}}},
    };
    for (const Case& test : cases) {
        fs::remove_all(outbox());
        std::vector<fs::path> files;
        for (const std::string& name : test.names) {
            const fs::path path = home_.root() / "files" / name;
            if (!name.starts_with("bad")) source(name, "content of " + name);
            if (name == "big") fs::resize_file(path, 40 << 20);  // sparse: its copy keeps the hole
            files.push_back(path);
        }
        std::vector<std::vector<bool>> views;
        platform::setLogSink([&](platform::LogLevel, std::string_view category, std::string_view message) {
            if (category != "ext" || !message.starts_with("copy failed")) return;
            const auto batches = ShareOutbox::readyBatches();
            ASSERT_EQ(batches.size(), 1u);
            views.push_back(ShareOutbox::handedOver(*platform::Folder::open(batches[0]), test.names, 0));
        });
        const StagedBatch batch = stageBatch(files, std::nullopt);
        platform::setLogSink({});

        EXPECT_EQ(views, test.views) << test.names[1];
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!test.names[i].starts_with("bad")) {
                EXPECT_EQ(contentOf(batch.folder / test.names[i]), contentOf(files[i])) << test.names[i];
            }
        }
        EXPECT_EQ(batch.manifest.files.size(), files.size() - 2);
    }
}

// A helper killed (kill -9) at any step of its staging leaves no name of the batch holding a part of a
// file, and the application counts no file handed over, or passed over, before it is whole under its name.
// The helper is stopped at each change it makes in the outbox in turn, looked at, and killed there: one
// run for each change, until a run ends before its change comes.
TEST_F(BatchStagingTests, AHelperKilledAtAnyStepLeavesOnlyWholeCopiesUnderTheBatchsNames) {
    std::vector<fs::path> files;
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        // Some large enough that their copies are seen under way.
        names.push_back("f" + std::to_string(i) + ".bin");
        files.push_back(source(names.back(), std::string(i % 3 == 0 ? (1 << 20) + i : 4096 + i, char('a' + i))));
    }
    // What a look at the outbox sees: every entry, and the size of each file.
    const auto outboxState = [&] {
        std::string state;
        std::error_code error;
        for (fs::recursive_directory_iterator it(outbox(), error), end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            state += it->path().string() + " " + std::to_string(fs::file_size(it->path(), ignored)) + "\n";
        }
        return state;
    };
    const auto expectWhole = [&](const std::string& when) {
        for (const fs::path& batch : ShareOutbox::readyBatches()) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                std::error_code ignored;
                if (fs::exists(fs::symlink_status(batch / names[i], ignored))) {
                    EXPECT_EQ(contentOf(batch / names[i]), contentOf(files[i])) << names[i] << " " << when;
                }
            }
            // Every file can be read: none is ever passed over.
            const std::vector<bool> view = ShareOutbox::handedOver(*platform::Folder::open(batch), names, 0);
            EXPECT_EQ(view, std::vector<bool>(view.size(), true)) << when;
        }
    };

    for (int step = 1; !HasFailure(); ++step) {
        ASSERT_LT(step, 10'000) << "the helper never ends";
        fs::remove_all(outbox());
        const pid_t helper = ::fork();
        ASSERT_GE(helper, 0);
        if (helper == 0) {
            try {
                stageBatch(files, std::nullopt);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        bool ended = false;
        std::string seen;
        for (int changes = 0; changes < step && !ended;) {
            ended = ::waitpid(helper, &status, WNOHANG) == helper;
            if (std::string now = outboxState(); now != seen) {
                seen = std::move(now);
                ++changes;
            }
        }
        if (!ended) {
            ASSERT_EQ(::kill(helper, SIGSTOP), 0);
            ASSERT_EQ(::waitpid(helper, &status, WUNTRACED), helper);
            ended = !WIFSTOPPED(status);  // it ended before the signal
        }
        const std::string when = "at step " + std::to_string(step);
        if (ended) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << when;
            const auto batches = ShareOutbox::readyBatches();
            ASSERT_EQ(batches.size(), 1u);
            ASSERT_EQ(ShareOutbox::readManifest(*platform::Folder::open(batches[0]))->files, names);
            expectWhole("at the end");
            break;
        }
        expectWhole("while stopped " + when);
        ASSERT_EQ(::kill(helper, SIGKILL), 0);
        ASSERT_EQ(::waitpid(helper, &status, 0), helper);
        for (const fs::path& batch : ShareOutbox::readyBatches()) EXPECT_FALSE(platform::StagingFolder::isHeld(batch));
        expectWhole("once killed " + when);
    }
}

// A copy is what the user shared: writing to the original afterwards, in place, changes it alone.
TEST_F(BatchStagingTests, ACopyStaysWhatWasSharedWhenTheOriginalChanges) {
    const fs::path original = source("notes.txt", "as shared");
    const StagedBatch batch = stageBatch({original}, std::nullopt);
    {
        std::fstream edit(original, std::ios::in | std::ios::out | std::ios::binary);
        edit << "edited";
    }
    ASSERT_EQ(contentOf(original), "editedred");
    EXPECT_EQ(contentOf(batch.folder / "notes.txt"), "as shared");
    EXPECT_EQ(fs::hard_link_count(batch.folder / "notes.txt"), 1u);
}

TEST_F(BatchStagingTests, AStagingFolderIsRemovedOnlyOnceNobodyHoldsItAndItIsAMinuteOld) {
    fs::create_directories(outbox());
    const auto now = std::chrono::system_clock::now();
    const auto age = [&](const fs::path& folder, std::chrono::seconds old) {
        fs::last_write_time(folder, std::chrono::file_clock::from_sys(now - old));
    };
    const platform::StagingFolder held(outbox() / ".held");
    age(held.path(), std::chrono::hours(1));
    std::optional<platform::StagingFolder> ended(outbox() / ".ended");
    std::ofstream(ended->path() / "big.mov") << "half a copy";
    ended.reset();  // as when its process was killed
    age(outbox() / ".ended", std::chrono::hours(1));
    fs::create_directories(outbox() / ".young");
    age(outbox() / ".young", std::chrono::seconds(10));
    fs::create_directories(outbox() / "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    age(outbox() / "3F2504E0-4F89-41D3-9A0C-0305E82C3301", std::chrono::hours(1));

    EXPECT_EQ(platform::StagingFolder::removeAbandoned(outbox(), now), std::vector<std::string>{".ended"});
    EXPECT_EQ(entriesOf(outbox()), (std::set<std::string>{".held", ".young", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"}));
}

TEST_F(BatchStagingTests, NamesThatAreNotUtf8AreStagedUnderAReadableNameWithoutASource) {
    const StagedBatch batch =
        stageBatch({source("caf\xE9.txt", "latin-1 name"), source("plain.txt", "")}, std::nullopt);

    EXPECT_EQ(batch.manifest.files, (std::vector<std::string>{"caf\xEF\xBF\xBD.txt", "plain.txt"}));
    // A readable stand-in would name another file, so the manifest names none for it.
    EXPECT_EQ(batch.manifest.sources, (std::vector<std::string>{"", (home_.root() / "files" / "plain.txt").string()}));
    EXPECT_EQ(ShareOutbox::readManifest(*platform::Folder::open(batch.folder)), batch.manifest);
}

TEST_F(BatchStagingTests, FailuresNameTheCauseAndLeaveNoBatchFolder) {
    {
        SCOPED_TRACE("nothing could be read");
        try {
            stageBatch({home_.root() / "files", home_.root() / "nothing-here"}, std::nullopt);
            ADD_FAILURE() << "staged";
        } catch (const ShareError& error) {
            EXPECT_EQ(error.errorCase(), ShareErrorCase::nothingRead);
            EXPECT_EQ(std::string(error.what()),
                      "Could not read the shared file(s): files is no longer there; nothing-here is no longer "
                      "there");
            EXPECT_EQ(error.exitStatus(), 1);
        }
        EXPECT_TRUE(entriesOf(outbox()).empty());
    }
    const fs::path file = source("a.txt", "a");
    {
        SCOPED_TRACE("no container");
        ::setenv("FERNLATCH_APP_GROUP_DIR", "", 1);
        try {
            stageBatch({file}, std::nullopt);
            ADD_FAILURE() << "staged";
        } catch (const ShareError& error) {
            EXPECT_EQ(error.errorCase(), ShareErrorCase::noContainer);
            EXPECT_STREQ(error.what(), "App Group container unavailable — check entitlement");
        }
    }
    {
        SCOPED_TRACE("the container is a file");
        const fs::path container = home_.root() / "container-file";
        std::ofstream(container) << "not a folder";
        ::setenv("FERNLATCH_APP_GROUP_DIR", container.c_str(), 1);
        try {
            stageBatch({file}, std::nullopt);
            ADD_FAILURE() << "staged";
        } catch (const ShareError& error) {
            EXPECT_EQ(error.errorCase(), ShareErrorCase::createBatchFailed);
            const std::string text = error.what();
            const std::string start =
                "Could not create outbox batch: cannot create folder " + container.string() + "/Outbox";
            EXPECT_EQ(text.substr(0, start.size()), start) << text;
            EXPECT_TRUE(text.ends_with(": Not a directory")) << text;
        }
    }
}

TEST_F(BatchStagingTests, AManifestThatCannotBeWrittenTakesTheBatchAway) {
    // Every temporary name the manifest write tries is taken by a shared file of that very name.
    platform::detail::setTemporarySuffixSourceForTesting([] { return std::string("taken"); });
    try {
        stageBatch({source(".manifest.json.taken", "in the way")}, std::nullopt);
        ADD_FAILURE() << "staged";
    } catch (const ShareError& error) {
        EXPECT_EQ(error.errorCase(), ShareErrorCase::writeManifestFailed);
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with("Could not write manifest: cannot write " + outbox().string() + "/")) << text;
        EXPECT_TRUE(text.ends_with("/manifest.json: File exists")) << text;
    }
    platform::detail::setTemporarySuffixSourceForTesting({});
    EXPECT_TRUE(entriesOf(outbox()).empty());
}

}  // namespace
}  // namespace fernlatch::share
