// The arrows between the program's folders (the README's Layout), checked on every #include of the tree:
// a folder may include the headers of the folders its rule names, and of no other folder of ours; a rule
// may name single headers of a folder instead of the folder, as the views' rules name the few services'
// headers written for them (a service's own header is the composition root's to include). The rules
// of folders that have no files yet are here too, so that they hold from a folder's first file. The
// layers below the views use no widget: they include no Qt Widgets header, and the libraries built from
// them link no QtWidgets and precompile no widget header. And the build covers the tree: every source
// under a CMakeLists.txt the build reads is compiled by one of its targets, so that no file is silently
// left out of the build, and with it out of the checks the build makes. What the views see of the program
// holds no engine type: a file of a folder whose rule keeps the engine out includes no header of ours that
// reaches an engine header, however many headers lie between, so a service's header that carries an
// engine type stays out of it as the engine's own headers do.
//
// A quoted include is looked up as the compiler looks it up: beside the including file, then under each
// include root (Sources/, ostrel/Sources/, Tests/, the top of the tree); an angle-bracket include under the
// roots only. One that names no file, such as a generated header ("Platform/AppIdentity.h") or a header
// not written yet, is placed by the root under which its path names a folder of ours. Other includes
// (system headers, moc output) are not ours to check, but for the widget headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Support/TempHome.h"

namespace fernlatch::testing {
namespace {

namespace fs = std::filesystem;

struct Folder {
    std::string_view name;                     // its path from the top of the tree
    std::vector<std::string_view> mayInclude;  // folders, and single headers of other folders
    bool widgets = true;                       // whether it may include Qt Widgets headers
    bool reachesEngine = true;                 // whether the headers it includes may include the engine's, at any depth
};

constexpr std::string_view platform = "Sources/Platform";
constexpr std::string_view core = "Sources/FernLatchCore";
constexpr std::string_view desktop = "Sources/DesktopPlatform";
// The tray program, floor by floor from the bottom: its state, its services, what the views are given,
// its controls, then the views and the composition root; main.cpp sits at the top.
constexpr std::string_view models = "Sources/FernLatchMenu/Models";
constexpr std::string_view services = "Sources/FernLatchMenu/Services";
constexpr std::string_view environment = "Sources/FernLatchMenu/Environment";
constexpr std::string_view designSystem = "Sources/FernLatchMenu/DesignSystem";
constexpr std::string_view popover = "Sources/FernLatchMenu/Popover";
constexpr std::string_view windows = "Sources/FernLatchMenu/Windows";
constexpr std::string_view tray = "Sources/FernLatchMenu/Tray";
constexpr std::string_view app = "Sources/FernLatchMenu/App";
constexpr std::string_view program = "Sources/FernLatchMenu";
constexpr std::string_view kit = "ostrel/Sources/Ostrel";
constexpr std::string_view reports = "ostrel/Sources/OstrelReports";
constexpr std::string_view updates = "ostrel/Sources/OstrelUpdates";
constexpr std::string_view share = "Share";
constexpr std::string_view platformFixtures = "Tests/Support";
constexpr std::string_view engineFixtures = "Tests/SupportCore";
constexpr std::string_view qtFixtures = "Tests/SupportQt";
constexpr std::string_view menuFixtures = "Tests/SupportMenu";
constexpr std::string_view platformTests = "Tests/PlatformTests";

// The services' headers the views may include: the small interfaces they call services through, and the
// few headers written for them.
constexpr std::string_view approvalPrompt = "Sources/FernLatchMenu/Services/ApprovalPrompt.h";
constexpr std::string_view clipboardKey = "Sources/FernLatchMenu/Services/ClipboardKey.h";
constexpr std::string_view clipboardText = "Sources/FernLatchMenu/Services/ClipboardText.h";
constexpr std::string_view filePicker = "Sources/FernLatchMenu/Services/FilePicker.h";
constexpr std::string_view fileSendControl = "Sources/FernLatchMenu/Services/FileSendControl.h";
constexpr std::string_view keyRoute = "Sources/FernLatchMenu/Services/KeyRoute.h";
constexpr std::string_view notificationSink = "Sources/FernLatchMenu/Services/NotificationSink.h";
constexpr std::string_view pairing = "Sources/FernLatchMenu/Services/Pairing.h";
constexpr std::string_view popoverControl = "Sources/FernLatchMenu/Services/PopoverControl.h";
constexpr std::string_view renames = "Sources/FernLatchMenu/Services/Renames.h";
constexpr std::string_view qrImage = "Sources/FernLatchMenu/Services/QrImage.h";
constexpr std::string_view shareExtensionStatus = "Sources/FernLatchMenu/Services/ShareExtensionStatus.h";
constexpr std::string_view shownText = "Sources/FernLatchMenu/Services/ShownText.h";
constexpr std::string_view statusDropTarget = "Sources/FernLatchMenu/Services/PopoverDropRules.h";

// Each folder may include itself and the folders named. A file belongs to the longest name that holds it.
const std::vector<Folder>& folders() {
    static const std::vector<Folder> rules{
        {platform, {}, false},
        {core, {platform}, false},
        {desktop, {platform}, false},
        {models, {platform, desktop}, false},
        {services, {platform, core, desktop, models}, false},
        {environment, {platform, desktop, models, clipboardText, keyRoute, pairing, renames}, false, false},
        {designSystem, {platform, desktop, kit}},
        {popover,
         {platform, desktop, models, fileSendControl, filePicker, keyRoute, popoverControl, shownText, statusDropTarget,
          environment, designSystem, kit},
         true,
         false},
        {windows,
         {platform, desktop, models, approvalPrompt, clipboardText, keyRoute, pairing, qrImage, renames,
          shareExtensionStatus, shownText, environment, designSystem, kit, reports, updates},
         true,
         false},
        {tray,
         {platform, desktop, models, clipboardKey, keyRoute, notificationSink, popoverControl, statusDropTarget,
          environment, designSystem, popover, kit, reports, updates},
         true,
         false},
        {app,
         {platform, desktop, models, services, environment, designSystem, popover, windows, tray, kit, reports,
          updates}},
        {program, {platform, desktop, models, services, environment, designSystem, app, kit, reports, updates}},
        {kit, {platform, desktop}},
        {reports, {platform, desktop, kit}},
        {updates, {platform, desktop, kit}},
        {share, {platform, core, desktop, kit}},
        // The fixtures in their layers; the Platform's tests prove that the Platform stands alone.
        {platformFixtures, {platform}},
        {engineFixtures, {platform, core, platformFixtures}},
        {qtFixtures, {platform, desktop, platformFixtures}},
        {menuFixtures, {platform, core, desktop, models, services, platformFixtures}},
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

// Where an include of `file` points, as a path from the top of the tree; nullopt when it points at no
// folder of ours. Only a quoted include is looked for beside the file.
std::optional<fs::path> resolve(const fs::path& root, const fs::path& file, const std::string& include, bool quoted) {
    const fs::path beside = (file.parent_path() / include).lexically_normal();
    if (quoted && fs::exists(root / beside)) return beside;
    std::optional<fs::path> placed;
    for (std::string_view includeRoot : includeRoots) {
        const fs::path candidate = (fs::path(includeRoot) / include).lexically_normal();
        if (fs::exists(root / candidate)) return candidate;
        if (!placed && folderOf(candidate) != nullptr) placed = candidate;
    }
    return placed;
}

// Whether an include names a Qt Widgets header: <QWidget>, or <QtWidgets/QWidget>, as found in Qt's
// widget include folder.
bool isWidgetHeader(const fs::path& widgetsDir, const std::string& include) {
    if (widgetsDir.empty()) return false;
    const fs::path name = include.starts_with("QtWidgets/") ? fs::path(include).filename() : fs::path(include);
    return include == "QtWidgets" || (!name.has_parent_path() && fs::is_regular_file(widgetsDir / name));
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

// One #include of a file: its line, the name it includes, and where that points, as a path from the top of
// the tree (none when it points at no folder of ours).
struct Include {
    int line = 0;
    std::string name;
    std::optional<fs::path> target;
};

// The includes of `file`, a path from the top of the tree at `root`.
std::vector<Include> includesOf(const fs::path& root, const fs::path& file) {
    static const std::regex anInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> includes;
    std::ifstream text(root / file);
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, anInclude)) continue;
        includes.push_back({number, match[2], resolve(root, file, match[2], match[1] == "\"")});
    }
    return includes;
}

// Whether `file` (a path from the top of the tree at `root`) is or includes an engine header, through
// any number of headers of ours; `seen` holds the answers found so far, and false for a file on the way.
bool reachesEngine(const fs::path& root, const fs::path& file, std::map<fs::path, bool>& seen) {
    const Folder* folder = folderOf(file);
    if (folder != nullptr && folder->name == core) return true;
    if (const auto known = seen.find(file); known != seen.end()) return known->second;
    seen[file] = false;
    const bool reaches = std::ranges::any_of(includesOf(root, file), [&](const Include& include) {
        return include.target && reachesEngine(root, *include.target, seen);
    });
    seen[file] = reaches;
    return reaches;
}

// Every include in the tree below `root` that leaves its folder for one its rule does not name, names a
// widget header (as found in `widgetsDir`) in a folder without widgets, or reaches the engine from a
// folder whose rule keeps it out.
std::vector<Violation> layeringViolations(const fs::path& root, const fs::path& widgetsDir) {
    std::vector<Violation> violations;
    std::map<fs::path, bool> reaching;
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
        for (const Include& include : includesOf(root, file)) {
            if (!from->widgets && isWidgetHeader(widgetsDir, include.name)) {
                violations.push_back({file.generic_string(), include.line, include.name});
                continue;
            }
            const Folder* to = include.target ? folderOf(*include.target) : nullptr;
            const auto named = [&](std::string_view name) {
                return std::ranges::find(from->mayInclude, name) != from->mayInclude.end();
            };
            const bool allowed =
                to == nullptr || to == from || named(to->name) || named(include.target->generic_string());
            if (!allowed ||
                (!from->reachesEngine && include.target && reachesEngine(root, *include.target, reaching))) {
                violations.push_back({file.generic_string(), include.line, include.name});
            }
        }
    }
    std::ranges::sort(violations);
    return violations;
}

// What the build compiles, as absolute paths, one fact a line: "reads <folder>" for each folder whose
// CMakeLists.txt it read, "compiles <source>" for each source of each of its targets, "leaves <folder>" for
// each folder of tests that its options leave out.
struct CompiledSources {
    std::set<fs::path> folders;
    std::set<fs::path> sources;
    std::set<fs::path> leftOut;
};

// `path` as the facts and the walk compare it: normalized, with no separator at its end.
fs::path comparable(const fs::path& path) {
    return (path / "").lexically_normal().parent_path();
}

CompiledSources readCompiledSources(std::istream& text) {
    CompiledSources built;
    std::string line;
    while (std::getline(text, line)) {
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const fs::path path = comparable(line.substr(space + 1));
        if (verb == "reads") built.folders.insert(path);
        if (verb == "compiles") built.sources.insert(path);
        if (verb == "leaves") built.leftOut.insert(path);
    }
    return built;
}

// Every .cpp in the tree at `root` (as a path from its top) that no target compiles, though the build
// reads the CMakeLists.txt nearest above it. A folder whose CMakeLists.txt this build does not read
// (the fuzz targets without clang, a project of its own a test builds), or that it leaves out, is another
// build's to check, and build trees and hidden folders are no part of the tree.
std::vector<std::string> sourcesLeftOut(const fs::path& root, const CompiledSources& built) {
    const fs::path top = comparable(root);
    std::vector<std::string> leftOut;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->is_directory()) {
            if (entry->path().filename().string().starts_with('.') || fs::exists(entry->path() / "CMakeCache.txt")) {
                entry.disable_recursion_pending();
            }
            continue;
        }
        if (!entry->is_regular_file() || entry->path().extension() != ".cpp") continue;
        const fs::path file = comparable(entry->path());
        fs::path folder = file.parent_path();
        while (folder != top && !fs::exists(folder / "CMakeLists.txt")) {
            folder = folder.parent_path();
        }
        const bool leftToAnother = std::ranges::any_of(
            built.leftOut, [&](const fs::path& out) { return file.string().starts_with((out / "").string()); });
        if (built.folders.contains(folder) && !built.sources.contains(file) && !leftToAnother) {
            leftOut.push_back(file.lexically_relative(top).generic_string());
        }
    }
    std::ranges::sort(leftOut);
    return leftOut;
}

// What the build links and precompiles for each library of the layers without widgets, one fact a line:
// "<library> links <libraries…>", "<library> precompiles <headers…>", "<library> reuses <donor>".
using BuildFacts = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

BuildFacts readBuildFacts(std::istream& text) {
    BuildFacts facts;
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::string library;
        std::string verb;
        words >> library >> verb;
        auto& values = facts[library][verb];
        for (std::string value; words >> value;) values.push_back(value);
    }
    return facts;
}

// The libraries without widgets that link QtWidgets, directly or through another library listed, or
// precompile a widget header, themselves or through the library whose header they reuse.
std::vector<std::string> widgetLinks(const BuildFacts& facts, const fs::path& widgetsDir) {
    const auto valuesOf = [&](const std::string& library, const std::string& verb) {
        const auto found = facts.find(library);
        if (found == facts.end() || !found->second.contains(verb)) return std::vector<std::string>{};
        return found->second.at(verb);
    };
    std::vector<std::string> violations;
    for (const auto& [library, _] : facts) {
        std::set<std::string> reached;
        std::vector<std::string> pending{library};
        while (!pending.empty()) {
            const std::string next = pending.back();
            pending.pop_back();
            if (!reached.insert(next).second) continue;
            for (const std::string& linked : valuesOf(next, "links")) pending.push_back(linked);
        }
        if (reached.contains("Qt6::Widgets")) violations.push_back(library + " links Qt6::Widgets");
        std::string donor = library;
        while (!valuesOf(donor, "reuses").empty()) donor = valuesOf(donor, "reuses").front();
        for (const std::string& header : valuesOf(donor, "precompiles")) {
            const std::string name = header.size() > 2 ? header.substr(1, header.size() - 2) : header;
            if (isWidgetHeader(widgetsDir, name)) violations.push_back(library + " precompiles " + header);
        }
    }
    return violations;
}

#ifdef FERNLATCH_QT_WIDGETS_DIR
const fs::path qtWidgetsDir = FERNLATCH_QT_WIDGETS_DIR;
#else
const fs::path qtWidgetsDir;  // a build without Qt has no widget header to find
#endif

TEST(LayeringTests, EveryIncludeOfTheTreeFollowsTheArrows) {
    const auto violations = layeringViolations(FERNLATCH_SOURCE_DIR, qtWidgetsDir);
    EXPECT_TRUE(violations.empty()) << ::testing::PrintToString(violations);
}

#ifdef FERNLATCH_LINKS_FILE
TEST(LayeringTests, TheLibrariesBelowTheViewsLinkAndPrecompileNoWidgets) {
    std::ifstream text(FERNLATCH_LINKS_FILE);
    ASSERT_TRUE(text) << FERNLATCH_LINKS_FILE;
    const BuildFacts facts = readBuildFacts(text);
    ASSERT_TRUE(facts.contains("fl_desktop") && facts.contains("fl_menu"));
    EXPECT_EQ(widgetLinks(facts, qtWidgetsDir), std::vector<std::string>{});
}
#endif

#ifdef FERNLATCH_SOURCES_FILE
TEST(LayeringTests, EverySourceOfTheTreeIsCompiledByATarget) {
    std::ifstream text(FERNLATCH_SOURCES_FILE);
    ASSERT_TRUE(text) << FERNLATCH_SOURCES_FILE;
    const CompiledSources built = readCompiledSources(text);
    ASSERT_TRUE(built.folders.contains(comparable(FERNLATCH_SOURCE_DIR)));
    EXPECT_EQ(sourcesLeftOut(FERNLATCH_SOURCE_DIR, built), std::vector<std::string>{});
}
#endif

// The check itself, on a small tree with allowed and forbidden includes of each kind.
TEST(LayeringTests, AWrongIncludeIsFoundWhereverItIs) {
    TempHome home;
    const fs::path root = home.root() / "tree";
    const auto write = [&](const std::string& file, const std::vector<std::string>& includes) {
        fs::create_directories((root / file).parent_path());
        std::ofstream out(root / file);
        out << "// #include \"FernLatchCore/InAComment.h\" is not an include\n";
        for (const std::string& include : includes) {
            out << "#include " << (include.starts_with('<') ? include : '"' + include + '"') << "\n";
        }
    };
    // Qt's widget headers, as the check finds them.
    const fs::path widgets = home.root() / "qt" / "QtWidgets";
    fs::create_directories(widgets);
    std::ofstream(widgets / "QWidget") << "";
    write("Sources/Platform/Bytes.h", {});
    write("Sources/FernLatchCore/NoiseXX.h", {"Platform/Bytes.h"});
    write("Sources/DesktopPlatform/MainQueue.h", {});
    write("Sources/FernLatchCore/Receiver.cpp",
          {"FernLatchCore/NoiseXX.h", "Platform/AppIdentity.h", "DesktopPlatform/MainQueue.h"});
    write("Sources/FernLatchCore/Local.cpp", {"NoiseXX.h", "../DesktopPlatform/MainQueue.h"});
    write("Sources/DesktopPlatform/Clipboard.cpp", {"DesktopPlatform/MainQueue.h", "FernLatchCore/NoiseXX.h"});
    write("Sources/FernLatchMenu/Models/AppState.h", {"DesktopPlatform/MainQueue.h", "FernLatchCore/Peers.h"});
    write("Sources/FernLatchMenu/Services/SendQueue.cpp",
          {"FernLatchCore/NoiseXX.h", "FernLatchMenu/Models/AppState.h", "Ostrel/Theme.h"});
    write("Sources/FernLatchMenu/Popover/FilesTab.cpp",
          {"FernLatchMenu/Services/SendQueue.h", "Ostrel/Theme.h", "FernLatchCore/NoiseXX.h"});
    write("Sources/FernLatchMenu/main.cpp", {"OstrelUpdates/Updater.h", "FernLatchCore/Receiver.h"});
    write("ostrel/Sources/OstrelReports/ReportWindow.cpp",
          {"Ostrel/Theme.h", "OstrelUpdates/Updater.h", "FernLatchCore/FcmWake.h"});
    write("Share/ShareMain.cpp", {"FernLatchCore/ShareOutbox.h", "Ostrel/Theme.h", "FernLatchMenu/Models/AppState.h"});
    write("Tests/Support/TempHome.cpp", {"Platform/Paths.h", "SupportCore/SimulatedPhone.h"});
    write("Tests/PlatformTests/PathsTests.cpp", {"Support/TempHome.h", "FernLatchCore/PeerRecord.h"});
    write("Tests/FernLatchCoreTests/ReceiverTests.cpp", {"DesktopPlatform/MainQueue.h"});  // tests of others: free
    write("Sources/FernLatchMenu/Services/Tile.cpp", {"<QObject>", "<QWidget>", "<QtWidgets/QWidget>"});
    write("Sources/FernLatchMenu/DesignSystem/Keycap.cpp",
          {"<QWidget>", "FernLatchMenu/DesignSystem/Keycap.h", "FernLatchMenu/Services/AppState.h"});
    write("Sources/FernLatchMenu/Popover/ClipsTab.cpp",
          {"<FernLatchCore/NoiseXX.h>", "FernLatchMenu/Environment/AppRouter.h", "FernLatchMenu/Windows/Settings.h"});
    write("Sources/FernLatchMenu/Tray/StatusTray.cpp",
          {"FernLatchMenu/Popover/ClipsTab.h", "FernLatchMenu/App/Delegate.h"});
    write("Sources/FernLatchMenu/Windows/Settings/DevicesPane.cpp",
          {"FernLatchMenu/Models/Phone.h", "FernLatchCore/PeerRecord.h"});
    write("Tests/SupportMenu/Phones.cpp", {"FernLatchCore/PeerRecord.h", "FernLatchMenu/Popover/PopoverView.h"});
    // A service's header that carries an engine type, reached by a view directly or through its own
    // header, and by what the views are given; a service's small interface that carries none. A service's
    // own header that carries none is still not the views', nor an interface another view folder is given.
    write("Sources/FernLatchMenu/Services/PeerSync.h", {"FernLatchMenu/Services/Renames.h", "FernLatchCore/OneOff.h"});
    write("Sources/FernLatchMenu/Services/Renames.h", {"FernLatchMenu/Models/Phone.h"});
    write("Sources/FernLatchMenu/Services/ClipboardKey.h", {"FernLatchMenu/Models/Phone.h"});
    write("Sources/FernLatchMenu/Services/Notifier.h", {"FernLatchMenu/Services/NotificationSink.h"});
    write("Sources/FernLatchMenu/Services/NotificationSink.h", {});
    write("Sources/FernLatchMenu/Models/Phone.h", {});
    write("Sources/FernLatchMenu/Windows/Settings/GeneralPane.h", {"FernLatchMenu/Services/PeerSync.h"});
    write("Sources/FernLatchMenu/Windows/Settings/GeneralPane.cpp",
          {"GeneralPane.h", "FernLatchMenu/Models/Phone.h", "FernLatchMenu/Services/Notifier.h"});
    write("Sources/FernLatchMenu/Windows/Settings/AboutPane.cpp", {"FernLatchMenu/Services/Renames.h"});
    write("Sources/FernLatchMenu/Environment/AppEnvironment.h",
          {"FernLatchMenu/Services/Renames.h", "FernLatchMenu/Services/PeerSync.h"});
    write("Sources/FernLatchMenu/Popover/ComposeBox.h",
          {"FernLatchMenu/Services/PeerSync.h", "FernLatchMenu/Services/Renames.h"});
    write("Sources/FernLatchMenu/Tray/StatusTray.h",
          {"FernLatchMenu/Services/ClipboardKey.h", "FernLatchMenu/Services/PeerSync.h",
           "FernLatchMenu/Services/NotificationSink.h"});

    const std::vector<Violation> expected{
        {"Share/ShareMain.cpp", 4, "FernLatchMenu/Models/AppState.h"},
        {"Sources/DesktopPlatform/Clipboard.cpp", 3, "FernLatchCore/NoiseXX.h"},
        {"Sources/FernLatchCore/Local.cpp", 3, "../DesktopPlatform/MainQueue.h"},
        {"Sources/FernLatchCore/Receiver.cpp", 4, "DesktopPlatform/MainQueue.h"},
        {"Sources/FernLatchMenu/DesignSystem/Keycap.cpp", 4, "FernLatchMenu/Services/AppState.h"},
        {"Sources/FernLatchMenu/Environment/AppEnvironment.h", 3, "FernLatchMenu/Services/PeerSync.h"},
        {"Sources/FernLatchMenu/Models/AppState.h", 3, "FernLatchCore/Peers.h"},
        {"Sources/FernLatchMenu/Popover/ClipsTab.cpp", 2, "FernLatchCore/NoiseXX.h"},
        {"Sources/FernLatchMenu/Popover/ClipsTab.cpp", 4, "FernLatchMenu/Windows/Settings.h"},
        {"Sources/FernLatchMenu/Popover/ComposeBox.h", 2, "FernLatchMenu/Services/PeerSync.h"},
        {"Sources/FernLatchMenu/Popover/ComposeBox.h", 3, "FernLatchMenu/Services/Renames.h"},
        {"Sources/FernLatchMenu/Popover/FilesTab.cpp", 2, "FernLatchMenu/Services/SendQueue.h"},
        {"Sources/FernLatchMenu/Popover/FilesTab.cpp", 4, "FernLatchCore/NoiseXX.h"},
        {"Sources/FernLatchMenu/Services/SendQueue.cpp", 4, "Ostrel/Theme.h"},
        {"Sources/FernLatchMenu/Services/Tile.cpp", 3, "QWidget"},
        {"Sources/FernLatchMenu/Services/Tile.cpp", 4, "QtWidgets/QWidget"},
        {"Sources/FernLatchMenu/Tray/StatusTray.cpp", 3, "FernLatchMenu/App/Delegate.h"},
        {"Sources/FernLatchMenu/Tray/StatusTray.h", 3, "FernLatchMenu/Services/PeerSync.h"},
        {"Sources/FernLatchMenu/Windows/Settings/DevicesPane.cpp", 3, "FernLatchCore/PeerRecord.h"},
        {"Sources/FernLatchMenu/Windows/Settings/GeneralPane.cpp", 2, "GeneralPane.h"},
        {"Sources/FernLatchMenu/Windows/Settings/GeneralPane.cpp", 4, "FernLatchMenu/Services/Notifier.h"},
        {"Sources/FernLatchMenu/Windows/Settings/GeneralPane.h", 2, "FernLatchMenu/Services/PeerSync.h"},
        {"Sources/FernLatchMenu/main.cpp", 3, "FernLatchCore/Receiver.h"},
        {"Tests/PlatformTests/PathsTests.cpp", 3, "FernLatchCore/PeerRecord.h"},
        {"Tests/Support/TempHome.cpp", 3, "SupportCore/SimulatedPhone.h"},
        {"Tests/SupportMenu/Phones.cpp", 3, "FernLatchMenu/Popover/PopoverView.h"},
        {"ostrel/Sources/OstrelReports/ReportWindow.cpp", 3, "OstrelUpdates/Updater.h"},
        {"ostrel/Sources/OstrelReports/ReportWindow.cpp", 4, "FernLatchCore/FcmWake.h"},
    };
    EXPECT_EQ(layeringViolations(root, widgets), expected);
}

// The link check itself: QtWidgets reached through a library of ours, and a widget header in the
// precompiled header a library reuses.
TEST(LayeringTests, ALibraryBelowTheViewsThatReachesWidgetsIsFound) {
    TempHome home;
    const fs::path widgets = home.root() / "QtWidgets";
    fs::create_directories(widgets);
    std::ofstream(widgets / "QWidget") << "";
    std::istringstream text(
        "fl_platform links Threads::Threads\n"
        "fl_desktop links fl_platform Qt6::Gui\n"
        "fl_desktop precompiles <QObject> <QWidget>\n"
        "fl_menu links fl_desktop fl_widgets_bits\n"
        "fl_menu reuses fl_desktop\n"
        "fl_widgets_bits links Qt6::Widgets\n");
    EXPECT_EQ(widgetLinks(readBuildFacts(text), widgets),
              (std::vector<std::string>{"fl_desktop precompiles <QWidget>", "fl_menu links Qt6::Widgets",
                                        "fl_menu precompiles <QWidget>", "fl_widgets_bits links Qt6::Widgets"}));
}

// The source check itself: sources a read CMakeLists.txt leaves out, wherever they are, and the files it
// has no say over.
TEST(LayeringTests, ASourceNoTargetCompilesIsFound) {
    TempHome home;
    const fs::path root = home.root() / "tree";
    const auto write = [&](const std::string& file) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << "";
    };
    for (const char* file : {
             "CMakeLists.txt",
             "Sources/FernLatchMenu/CMakeLists.txt",
             "Sources/FernLatchMenu/Models/Preferences.cpp",     // compiled
             "Sources/FernLatchMenu/Environment/AppRouter.h",    // a header: compiled where included
             "Sources/FernLatchMenu/Environment/AppRouter.cpp",  // a folder the globs miss
             "Sources/FernLatchMenu/Sharing/ShareSheet.cpp",     // a new folder
             "Sources/FernLatchMenu/main.cpp",                   // compiled, named by a path through App/..
             "Tests/CMakeLists.txt",
             "Tests/PopoverTests/FilesTabUiTests.cpp",  // compiled
             "Tests/PopoverTests/Helper.cpp",           // not a test by its name
             "Tests/PlatformTests/PathsTests.cpp",      // left out by this build
             "Tests/PlatformTests/helpers/Copy.cpp",
             "Tests/PlatformTestsOld/OldTests.cpp",  // only named like it
             "Tests/OutsideProgram/CMakeLists.txt",  // a project of its own, not read
             "Tests/OutsideProgram/Handshake.cpp",
             "Fuzz/CMakeLists.txt",  // not read by this build
             "Fuzz/FrameFuzz.cpp",
             "scripts/tool.cpp",            // under the top CMakeLists.txt
             "build/debug/CMakeCache.txt",  // a build tree
             "build/debug/Tests/LayeringTests_autogen/mocs_compilation.cpp",
             ".git/hooks/hook.cpp",
         }) {
        write(file);
    }
    std::stringstream facts;
    for (const char* folder : {"", "Sources/FernLatchMenu", "Tests"})
        facts << "reads " << (root / folder).string() << "\n";
    for (const char* source : {"Sources/FernLatchMenu/Models/Preferences.cpp", "Sources/FernLatchMenu/App/../main.cpp",
                               "Tests/PopoverTests/FilesTabUiTests.cpp"}) {
        facts << "compiles " << (root / source).string() << "\n";
    }
    facts << "leaves " << (root / "Tests/PlatformTests").string() << "\n";
    EXPECT_EQ(sourcesLeftOut(root, readCompiledSources(facts)),
              (std::vector<std::string>{
                  "Sources/FernLatchMenu/Environment/AppRouter.cpp", "Sources/FernLatchMenu/Sharing/ShareSheet.cpp",
                  "Tests/PlatformTestsOld/OldTests.cpp", "Tests/PopoverTests/Helper.cpp", "scripts/tool.cpp"}));
}

}  // namespace
}  // namespace fernlatch::testing
