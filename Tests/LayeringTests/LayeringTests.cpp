// The arrows between the program's folders (DESIGN.md §11), checked on every quoted #include of the
// tree: a folder may include the headers of the folders its rule names, and of no other folder of ours.
// The rules of folders that have no files yet are here too, so that they hold from a folder's first file.
//
// An include is looked up as the compiler looks up a quoted include: beside the including file, then
// under each include root (Sources/, ostrel/Sources/, Tests/, the top of the tree). One that names no
// file, such as a generated header ("Platform/AppIdentity.h") or a header not written yet, is placed by
// the root under which its path names a folder of ours. Other includes (system headers, moc output) are
// not ours to check; the link lines keep those in their layers.
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fernlatch::testing {
namespace {

namespace fs = std::filesystem;

struct Folder {
    std::string_view name;  // its path from the top of the tree
    std::vector<std::string_view> mayInclude;
};

constexpr std::string_view platform = "Sources/Platform";
constexpr std::string_view core = "Sources/FernLatchCore";
constexpr std::string_view desktop = "Sources/DesktopPlatform";
constexpr std::string_view models = "Sources/FernLatchMenu/Models";
constexpr std::string_view services = "Sources/FernLatchMenu/Services";
// Everything else of the tray program: DesignSystem/, Popover/, Tray/, Windows/, App/ and main.cpp.
constexpr std::string_view views = "Sources/FernLatchMenu";
constexpr std::string_view kit = "ostrel/Sources/Ostrel";
constexpr std::string_view reports = "ostrel/Sources/OstrelReports";
constexpr std::string_view updates = "ostrel/Sources/OstrelUpdates";
constexpr std::string_view share = "Share";
constexpr std::string_view platformFixtures = "Tests/Support";
constexpr std::string_view engineFixtures = "Tests/SupportCore";
constexpr std::string_view qtFixtures = "Tests/SupportQt";
constexpr std::string_view platformTests = "Tests/PlatformTests";

// Each folder may include itself and the folders named. A file belongs to the longest name that holds it.
const std::vector<Folder>& folders() {
    static const std::vector<Folder> rules{
        {platform, {}},
        {core, {platform}},
        {desktop, {platform}},
        {models, {platform, desktop}},
        {services, {platform, core, desktop, models}},
        {views, {platform, desktop, models, services, kit, reports, updates}},
        {kit, {platform, desktop}},
        {reports, {platform, desktop, kit}},
        {updates, {platform, desktop, kit}},
        {share, {platform, core, desktop, kit}},
        // The fixtures in their layers; the Platform's tests prove that the Platform stands alone.
        {platformFixtures, {platform}},
        {engineFixtures, {platform, core, platformFixtures}},
        {qtFixtures, {platform, desktop, platformFixtures}},
        {platformTests, {platform, platformFixtures}},
    };
    return rules;
}

constexpr std::string_view includeRoots[] = {"Sources", "ostrel/Sources", "Tests", ""};

bool holds(std::string_view folder, const fs::path& relative) {
    const std::string path = relative.generic_string();
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The folder of ours that holds `relative` (a path from the top of the tree), if any.
const Folder* folderOf(const fs::path& relative) {
    const Folder* found = nullptr;
    for (const Folder& folder : folders()) {
        if (holds(folder.name, relative) && (found == nullptr || folder.name.size() > found->name.size())) {
            found = &folder;
        }
    }
    return found;
}

// Where a quoted include of `file` points, as a path from the top of the tree; nullopt when it points at
// no folder of ours.
std::optional<fs::path> resolve(const fs::path& root, const fs::path& file, const std::string& include) {
    const fs::path beside = (file.parent_path() / include).lexically_normal();
    if (fs::exists(root / beside)) return beside;
    std::optional<fs::path> placed;
    for (std::string_view includeRoot : includeRoots) {
        const fs::path candidate = (fs::path(includeRoot) / include).lexically_normal();
        if (fs::exists(root / candidate)) return candidate;
        if (!placed && folderOf(candidate) != nullptr) placed = candidate;
    }
    return placed;
}

struct Violation {
    std::string file;  // from the top of the tree
    int line = 0;
    std::string include;
    auto operator<=>(const Violation&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Violation& violation) {
    return out << violation.file << ":" << violation.line << " includes \"" << violation.include << "\"";
}

// Whether a folder of the tree (a path from its top) is, holds or lies in a folder of ours.
bool mayHoldOurs(const fs::path& relative) {
    const std::string path = relative.generic_string() + "/";
    return std::ranges::any_of(folders(), [&](const Folder& folder) {
        return (std::string(folder.name) + "/").starts_with(path) || holds(folder.name, relative);
    });
}

// Every quoted include in the tree below `root` that leaves its folder for one its rule does not name.
std::vector<Violation> layeringViolations(const fs::path& root) {
    static const std::regex quotedInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Violation> violations;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path file = fs::relative(entry->path(), root);
        if (entry->is_directory()) {
            if (!mayHoldOurs(file)) entry.disable_recursion_pending();  // build trees, .git, …
            continue;
        }
        const std::string extension = file.extension().string();
        if (!entry->is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        const Folder* from = folderOf(file);
        if (from == nullptr) continue;
        std::ifstream text(entry->path());
        std::string line;
        for (int number = 1; std::getline(text, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, quotedInclude)) continue;
            const auto target = resolve(root, file, match[1]);
            const Folder* to = target ? folderOf(*target) : nullptr;
            if (to == nullptr || to == from ||
                std::ranges::find(from->mayInclude, to->name) != from->mayInclude.end()) {
                continue;
            }
            violations.push_back({file.generic_string(), number, match[1]});
        }
    }
    std::ranges::sort(violations);
    return violations;
}

TEST(LayeringTests, EveryIncludeOfTheTreeFollowsTheArrows) {
    const auto violations = layeringViolations(FERNLATCH_SOURCE_DIR);
    EXPECT_TRUE(violations.empty()) << ::testing::PrintToString(violations);
}

// The check itself, on a small tree with allowed and forbidden includes of each kind.
TEST(LayeringTests, AWrongIncludeIsFoundWhereverItIs) {
    TempHome home;
    const fs::path root = home.root() / "tree";
    const auto write = [&](const std::string& file, const std::vector<std::string>& includes) {
        fs::create_directories((root / file).parent_path());
        std::ofstream out(root / file);
        out << "// #include \"FernLatchCore/InAComment.h\" is not an include\n";
        for (const std::string& include : includes) out << "#include \"" << include << "\"\n";
    };
    write("Sources/Platform/Bytes.h", {});
    write("Sources/FernLatchCore/NoiseXX.h", {"Platform/Bytes.h"});
    write("Sources/DesktopPlatform/MainQueue.h", {});
    write("Sources/FernLatchCore/Receiver.cpp",
          {"FernLatchCore/NoiseXX.h", "Platform/AppIdentity.h", "DesktopPlatform/MainQueue.h"});
    write("Sources/FernLatchCore/Local.cpp", {"NoiseXX.h", "../DesktopPlatform/MainQueue.h"});
    write("Sources/DesktopPlatform/Clipboard.cpp", {"DesktopPlatform/MainQueue.h", "FernLatchCore/NoiseXX.h"});
    write("Sources/FernLatchMenu/Models/AppState.h", {"DesktopPlatform/MainQueue.h", "FernLatchCore/Peers.h"});
    write("Sources/FernLatchMenu/Services/SendController.cpp",
          {"FernLatchCore/NoiseXX.h", "FernLatchMenu/Models/AppState.h", "Ostrel/Theme.h"});
    write("Sources/FernLatchMenu/Popover/FilesTab.cpp",
          {"FernLatchMenu/Services/SendController.h", "Ostrel/Theme.h", "FernLatchCore/NoiseXX.h"});
    write("Sources/FernLatchMenu/main.cpp", {"OstrelUpdates/Updater.h", "FernLatchCore/Receiver.h"});
    write("ostrel/Sources/OstrelReports/ReportWindow.cpp",
          {"Ostrel/Theme.h", "OstrelUpdates/Updater.h", "FernLatchCore/FcmWake.h"});
    write("Share/ShareMain.cpp", {"FernLatchCore/ShareOutbox.h", "Ostrel/Theme.h", "FernLatchMenu/Models/AppState.h"});
    write("Tests/Support/TempHome.cpp", {"Platform/Paths.h", "SupportCore/SimulatedPhone.h"});
    write("Tests/PlatformTests/PathsTests.cpp", {"Support/TempHome.h", "FernLatchCore/PeerRecord.h"});
    write("Tests/FernLatchCoreTests/ReceiverTests.cpp", {"DesktopPlatform/MainQueue.h"});  // tests of others: free

    const std::vector<Violation> expected{
        {"Share/ShareMain.cpp", 4, "FernLatchMenu/Models/AppState.h"},
        {"Sources/DesktopPlatform/Clipboard.cpp", 3, "FernLatchCore/NoiseXX.h"},
        {"Sources/FernLatchCore/Local.cpp", 3, "../DesktopPlatform/MainQueue.h"},
        {"Sources/FernLatchCore/Receiver.cpp", 4, "DesktopPlatform/MainQueue.h"},
        {"Sources/FernLatchMenu/Models/AppState.h", 3, "FernLatchCore/Peers.h"},
        {"Sources/FernLatchMenu/Popover/FilesTab.cpp", 4, "FernLatchCore/NoiseXX.h"},
        {"Sources/FernLatchMenu/Services/SendController.cpp", 4, "Ostrel/Theme.h"},
        {"Sources/FernLatchMenu/main.cpp", 3, "FernLatchCore/Receiver.h"},
        {"Tests/PlatformTests/PathsTests.cpp", 3, "FernLatchCore/PeerRecord.h"},
        {"Tests/Support/TempHome.cpp", 3, "SupportCore/SimulatedPhone.h"},
        {"ostrel/Sources/OstrelReports/ReportWindow.cpp", 3, "OstrelUpdates/Updater.h"},
        {"ostrel/Sources/OstrelReports/ReportWindow.cpp", 4, "FernLatchCore/FcmWake.h"},
    };
    EXPECT_EQ(layeringViolations(root), expected);
}

}  // namespace
}  // namespace fernlatch::testing
