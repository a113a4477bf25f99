// Unpacking update archives: a release unpacks whole with its modes; every entry that could reach
// outside the folder, and every kind of entry that has no place in a release (links included), is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "OstrelUpdates/UpdateArchive.h"
#include "Support/FileChecks.h"
#include "Support/Throws.h"
#include "UpdateTestSupport.h"

namespace ostrel::updates {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveMember;

// Each test gets its own mkdtemp folder, and TearDown removes it whatever the result.
class UpdateArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. The
        // ASSERT ends SetUp if no folder could be made.
        char pattern[] = "/tmp/update-archive-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        // Where an escaping entry would land.
        fs::create_directories(scratch_ / "inside");
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // The target sits two levels below scratch_, so "../x" and "share/../../x" would land in
    // inside/x. The checks after each refused case would see that name.
    fs::path target() const { return scratch_ / "inside" / "tree"; }

    fs::path scratch_;
};

TEST_F(UpdateArchiveTest, UnpacksFilesAndFoldersWithTheirModes) {
    // The umask is pinned so that 04775 is expected to come out as 0755 and 0666 as 0644 on any
    // machine.
    fernlatch::testing::UmaskScope umask(022);
    // The members include a "./" folder, a doubled slash in "share//empty" and a file under
    // "share/icons", which has no folder entry of its own. The checks below expect each of these
    // to land in the plain tree.
    extractArchive(
        testing::makeArchive({ArchiveMember::folder("./"), ArchiveMember::file("./fernlatch", "#!/bin/sh\n", 04775),
                              ArchiveMember::folder("share"),
                              ArchiveMember::file("share/icons/fernlatch.svg", "<svg/>", 0666),
                              ArchiveMember::file("share//empty", "")}),
        target());
    EXPECT_EQ(testing::readText(target() / "fernlatch"), "#!/bin/sh\n");
    EXPECT_EQ(fernlatch::testing::modeOf(target() / "fernlatch"), 0755u);  // no set-id bit, no group write
    EXPECT_EQ(fernlatch::testing::modeOf(target() / "share" / "icons" / "fernlatch.svg"), 0644u);
    EXPECT_EQ(fs::file_size(target() / "share" / "empty"), 0u);
    // Only the two top-level names are expected, so "./" must not leave an extra entry.
    EXPECT_EQ(fernlatch::testing::entriesOf(target()), (std::set<std::string>{"fernlatch", "share"}));
}

// Each case gives the members and the full message expected for the first refused entry.
TEST_F(UpdateArchiveTest, RefusesEntriesThatCouldReachOutsideOrHaveNoPlace) {
    struct Case {
        const char* name;
        std::vector<ArchiveMember> members;
        std::string text;
    };
    // The absolute name points inside scratch_, so a wrongly written file would appear beside
    // "inside" and fail the check below.
    const std::string absolute = (scratch_ / "x").string();
    const Case cases[] = {
        {"parent",
         {ArchiveMember::file("../x", "out")},
         R"(update archive: refused entry "../x" (name climbs out of the folder))"},
        {"parent inside a name",
         {ArchiveMember::file("share/../../x", "out")},
         R"(update archive: refused entry "share/../../x" (name climbs out of the folder))"},
        {"absolute",
         {ArchiveMember::file(absolute, "out")},
         "update archive: refused entry \"" + absolute + "\" (absolute name)"},
        {"absolute link", {ArchiveMember::link("l", "/etc")}, R"(update archive: refused entry "l" (symbolic link))"},
        {"climbing link",
         {ArchiveMember::link("share/l", "../../x")},
         R"(update archive: refused entry "share/l" (symbolic link))"},
        // Spelled, the second link stays inside; through the first it leads three folders up.
        {"chain of inner links",
         {ArchiveMember::folder("a"), ArchiveMember::link("a/here", "."),
          ArchiveMember::link("a/out", "here/here/../../../x")},
         R"(update archive: refused entry "a/here" (symbolic link))"},
        {"inner link",
         {ArchiveMember::file("fernlatch", "#!/bin/sh\n", 0755), ArchiveMember::link("share/program", "../fernlatch")},
         R"(update archive: refused entry "share/program" (symbolic link))"},
        {"through a file",
         {ArchiveMember::file("a", "a"), ArchiveMember::file("a/x", "in")},
         R"(update archive: refused entry "a/x" (path passes through a link or file))"},
        {"hard link",
         {ArchiveMember::file("a", "a"), ArchiveMember::hardLink("b", "a")},
         R"(update archive: refused entry "b" (hard link))"},
        {"fifo", {ArchiveMember::fifo("pipe")}, R"(update archive: refused entry "pipe" (not a file or folder))"},
        {"twice",
         {ArchiveMember::file("a", "1"), ArchiveMember::file("./a", "2")},
         R"(update archive: refused entry "./a" (second entry of the same name))"},
    };
    // The "chain of inner links" case is refused at "a/here", the first link. Any link is refused,
    // wherever it points.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fernlatch::testing::expectError<UpdateError>([&] { extractArchive(testing::makeArchive(c.members), target()); },
                                                     UpdateErrorCase::archive, c.text);
        // After a refusal the tree folder itself may exist, but nothing may appear outside it.
        EXPECT_EQ(fernlatch::testing::entriesOf(scratch_), std::set<std::string>{"inside"});
        EXPECT_EQ(fernlatch::testing::entriesOf(scratch_ / "inside"), std::set<std::string>{"tree"});
        // Removing the tree lets the next case start from an empty target.
        fs::remove_all(target());
    }
}

// Plain shell text is not an archive. The expected message is the archive reader's own text after
// the "update archive: " prefix.
TEST_F(UpdateArchiveTest, RefusesWhatIsNoArchive) {
    const std::string text = "#!/bin/sh\necho not a tar\n";
    fernlatch::testing::expectError<UpdateError>([&] { extractArchive(fernlatch::asBytes(text), target()); },
                                                 UpdateErrorCase::archive,
                                                 "update archive: Unrecognized archive format");
    // Unlike a refused entry, input that is not an archive leaves no target folder behind.
    EXPECT_FALSE(fs::exists(target()));
}

}  // namespace
}  // namespace ostrel::updates
