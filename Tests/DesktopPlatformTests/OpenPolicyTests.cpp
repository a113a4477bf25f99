/*
 * Checks isSafeToOpen, which decides whether a received file may be opened or only revealed. The
 * first test writes named files with chosen bytes, the second varies permissions and the kind of
 * file. As the cases show, the content counts alongside the name, so a viewable extension over
 * runnable or scripted content is refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DesktopPlatform/OpenPolicy.h"
#include "Support/TempHome.h"

namespace fernlatch::platform {
namespace {

namespace fs = std::filesystem;
using fernlatch::testing::TempHome;

// The explicit length of ten keeps the zero byte, and what follows it, in the string.
const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);

TEST(OpenPolicyTests, OpensViewableFilesAndRevealsWhatCouldRunOrIsUnknown) {
    TempHome home;
    // Each case pairs a file name and its bytes with whether it may be opened.
    struct Case {
        const char* name;
        std::string content;
        bool opened;
    };
    const Case cases[] = {
        {"Holiday.JPG", jpeg, true},
        {"clip.mp4", "....ftypisom", true},
        {"song.mp3", "ID3", true},
        {"scan.pdf", "%PDF-1.7", true},
        {"notes.txt", "Buy milk <b>now</b>", true},
        {"README.md", "# Title", true},
        {"empty.txt", "", true},
        {"page.html", "<p>hi", false},
        {"page.HTM", "<p>hi", false},
        {"drawing.svg", "<svg/>", false},
        {"launcher.desktop", "[Desktop Entry]", false},
        {"run.sh", "echo hi", false},
        {"script.js", "alert(1)", false},
        {"program", "plain text", false},
        {"data.unknownext", "plain text", false},
        {"report.docx", "PK\x03\x04", false},
        {"contacts.vcf", "BEGIN:VCARD", false},
        // Names that promise a picture or text over content that runs.
        {"photo.jpg",
         std::string("\x7F"
                     "ELF\x02\x01",
                     6),
         false},
        {"setup.png", "MZ\x90\x00", false},
        {"notes2.txt", "#!/bin/sh\nrm -rf ~", false},
        {"notes3.txt", "[Desktop Entry]\nExec=sh -c x", false},
        {"picture.png", "<?xml version=\"1.0\"?><svg onload=\"x()\"/>", false},
        {"letter.txt", "<!DOCTYPE html><script>x()</script>", false},
    };
    for (const auto& [name, content, opened] : cases) {
        const fs::path file = home.root() / name;
        // Written in binary mode so the bytes land exactly as given.
        std::ofstream(file, std::ios::binary) << content;
        EXPECT_EQ(isSafeToOpen(file), opened) << name;
    }
}

TEST(OpenPolicyTests, RevealsExecutablesLinksFoldersAndMissingFiles) {
    TempHome home;
    const fs::path picture = home.root() / "Holiday.jpg";
    std::ofstream(picture, std::ios::binary) << jpeg;
    ASSERT_TRUE(isSafeToOpen(picture));

    // Any single execute bit is enough to refuse the file; each bit is removed again before the
    // next is tried.
    for (fs::perms bit : {fs::perms::owner_exec, fs::perms::group_exec, fs::perms::others_exec}) {
        fs::permissions(picture, bit, fs::perm_options::add);
        EXPECT_FALSE(isSafeToOpen(picture));
        fs::permissions(picture, bit, fs::perm_options::remove);
    }
    // A link is refused even when its target alone would be opened.
    fs::create_symlink(picture, home.root() / "link.jpg");
    EXPECT_FALSE(isSafeToOpen(home.root() / "link.jpg"));
    // A folder is refused whatever its name, and so is a path with nothing there.
    fs::create_directory(home.root() / "album.jpg");
    EXPECT_FALSE(isSafeToOpen(home.root() / "album.jpg"));
    EXPECT_FALSE(isSafeToOpen(home.root() / "gone.jpg"));
}

}  // namespace
}  // namespace fernlatch::platform
