/*
 * Tests Config: how fromHost merges the report settings file with the three report environment
 * variables, which values count as usable, when isComplete accepts a configuration, where folder
 * puts the reports folder, and how osVersionText describes the system. Each fixture test runs
 * inside the fixture's TempHome with the report variables cleared, so the host's own settings
 * cannot leak in. The constructors of TempHome and ReportEnvironment run before each test body,
 * and their destructors run after it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "OstrelReports/Config.h"
#include "Platform/AppIdentity.h"
#include "Platform/SecureFile.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

namespace ostrel::reports {
namespace {

namespace fs = std::filesystem;
using fernlatch::platform::AppIdentity;
using fernlatch::platform::SecureFile;

// The three report variables, cleared for the test's scope and restored after it.
class ReportEnvironment {
public:
    // Records each variable's current value, or nullopt when it is unset, in the order of names,
    // and then unsets it. This keeps saved_[i] matched to names[i] for the destructor.
    ReportEnvironment() {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    // Restores each variable by index. One that was set gets its old value back with overwrite on.
    // One that was unset is unset again, which also undoes anything the test set in between.
    ~ReportEnvironment() {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (saved_[i]) {
                ::setenv(names[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(names[i]);
            }
        }
    }
    // Copying is deleted so that only one object restores the saved values; a copy's destructor
    // would restore them a second time.
    ReportEnvironment(const ReportEnvironment&) = delete;
    ReportEnvironment& operator=(const ReportEnvironment&) = delete;

    // Always overwrites. An empty value sets the variable to empty text rather than unsetting it,
    // and the settings test relies on that.
    void set(const char* name, const char* value) { ::setenv(name, value, 1); }

private:
    static constexpr std::array<const char*, 3> names{"DorvilReportURL", "DorvilReportApp", "DorvilReportKey"};
    std::vector<std::optional<std::string>> saved_;
};

class ConfigTests : public ::testing::Test {
protected:
    void writeSettings(const std::string& json) {
        // This is the file fromHost reads. Writing atomically replaces the whole file, so each
        // loop case starts from exactly its own text.
        SecureFile::writeAtomically(home.configHome() / "FernLatch" / "report.json", fernlatch::asBytes(json));
    }

    // Declared before environment, so it is constructed first and destroyed after the variables
    // are restored.
    fernlatch::testing::TempHome home;
    ReportEnvironment environment;
};

TEST_F(ConfigTests, WithoutReportSettingsReportingIsOffButTheIdentityIsThere) {
    // With neither a file nor variables, the reporting fields stay empty while the app identity
    // still comes from AppIdentity.
    const Config config = Config::fromHost();
    EXPECT_EQ(config.url, std::nullopt);
    EXPECT_EQ(config.app, "");
    EXPECT_EQ(config.key, "");
    EXPECT_FALSE(config.isComplete());
    EXPECT_EQ(config.appName, "FernLatch");
    EXPECT_EQ(config.version, AppIdentity::shortVersion);
    // An empty build version is reported as a question mark rather than as empty text.
    EXPECT_EQ(config.build, AppIdentity::buildVersion.empty() ? "?" : AppIdentity::buildVersion);
}

TEST_F(ConfigTests, ReadsTheSettingsFileAndTheEnvironmentWinsWhenNotEmpty) {
    writeSettings(R"({"DorvilReportURL": "https://reports.example/v1/reports", "DorvilReportApp": "fernlatch",
                      "DorvilReportKey": "from-file"})");
    Config config = Config::fromHost();
    EXPECT_EQ(config.url, "https://reports.example/v1/reports");
    EXPECT_EQ(config.app, "fernlatch");
    EXPECT_EQ(config.key, "from-file");
    EXPECT_TRUE(config.isComplete());

    // The non-empty variable overrides the file's key. The empty DorvilReportApp counts as not
    // given, so the file's app stays.
    environment.set("DorvilReportKey", "from-environment");
    environment.set("DorvilReportApp", "");
    config = Config::fromHost();
    EXPECT_EQ(config.key, "from-environment");
    EXPECT_EQ(config.app, "fernlatch");
}

TEST_F(ConfigTests, ValuesThatAreNotUsableTextCountAsNotGiven) {
    struct Case {
        const char* settings;
        std::optional<std::string> url;
        const char* app;
    };
    // Each case pairs settings text with the url and app that fromHost should give. An empty or
    // non-text value, a url without a scheme, text that is no url, a top-level array and
    // unparsable JSON all leave the field unset or empty. Plain http is still read here, even
    // though isComplete rejects it for a host that is not loopback.
    const std::vector<Case> cases = {
        {R"({"DorvilReportURL": "", "DorvilReportApp": 7})", std::nullopt, ""},
        {R"({"DorvilReportURL": 443, "DorvilReportApp": "a"})", std::nullopt, "a"},
        {R"({"DorvilReportURL": "reports.example/v1"})", std::nullopt, ""},
        {R"({"DorvilReportURL": "not a url at all"})", std::nullopt, ""},
        {R"(["https://reports.example"])", std::nullopt, ""},
        {"{broken", std::nullopt, ""},
        {R"({"DorvilReportURL": "http://reports.example/v1"})", "http://reports.example/v1", ""},
    };
    for (const Case& each : cases) {
        writeSettings(each.settings);
        const Config config = Config::fromHost();
        EXPECT_EQ(config.url, each.url) << each.settings;
        EXPECT_EQ(config.app, each.app) << each.settings;
    }
}

// Https is accepted for any host, but plain http only for the loopback address literals, not for
// the localhost name. Another scheme, an empty app or key, or no url at all make the configuration
// incomplete.
TEST(ConfigCompletenessTests, NeedsAnAllowedUrlAnAppAndAKey) {
    struct Case {
        const char* url;
        const char* app;
        const char* key;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"https://reports.example/v1/reports", "fernlatch", "k", true},
        {"http://127.0.0.1:8123/reports", "fernlatch", "k", true},
        {"http://[::1]:8123/reports", "fernlatch", "k", true},
        {"http://reports.example/v1/reports", "fernlatch", "k", false},
        {"http://localhost:8123/reports", "fernlatch", "k", false},
        {"ftp://reports.example/in", "fernlatch", "k", false},
        {"https://reports.example/v1/reports", "", "k", false},
        {"https://reports.example/v1/reports", "fernlatch", "", false},
        {nullptr, "fernlatch", "k", false},
    };
    for (const Case& each : cases) {
        // A default Config has no url, so leaving url unset covers the missing-url case.
        Config config;
        if (each.url != nullptr) config.url = each.url;
        config.app = each.app;
        config.key = each.key;
        EXPECT_EQ(config.isComplete(), each.complete)
            << (each.url ? each.url : "(no url)") << " app=" << each.app << " key=" << each.key;
    }
}

TEST_F(ConfigTests, TheFolderIsMadePrivateUnderTheBundleIdentifier) {
    const fs::path folder = Config::folder();
    // The folder lies under the data home and the bundle identifier. folder() creates it, and both
    // it and its parent are owner-only (0700).
    EXPECT_EQ(folder, home.dataHome() / "com.pellwick.fernlatch" / "Reports");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fernlatch::testing::modeOf(folder), 0700u);
    EXPECT_EQ(fernlatch::testing::modeOf(folder.parent_path()), 0700u);
}

// osVersionText joins NAME and VERSION_ID with a space and appends the kernel release in
// parentheses. A missing or empty VERSION_ID leaves only the name, NAME falls back to Linux, and
// an empty kernel release drops the parentheses. PRETTY_NAME is ignored, single and double quotes
// are both stripped, and keys must match exactly.
TEST(ConfigOsVersionTests, NamesTheDistributionItsVersionAndTheKernel) {
    struct Case {
        const char* osRelease;
        const char* kernel;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
         "VERSION=\"12 (bookworm)\"\nID=debian\n",
         "6.1.0-18-amd64", "Debian GNU/Linux 12 (6.1.0-18-amd64)"},
        {"NAME='Fedora Linux'\nVERSION_ID=39\n", "6.7.4-200.fc39.x86_64", "Fedora Linux 39 (6.7.4-200.fc39.x86_64)"},
        // A rolling release has no VERSION_ID.
        {"NAME=\"Arch Linux\"\nPRETTY_NAME=\"Arch Linux\"\nID=arch\nBUILD_ID=rolling\n", "6.7.4-arch1-1",
         "Arch Linux (6.7.4-arch1-1)"},
        // Escapes inside double quotes, a comment, blank lines and indentation; the last assignment wins.
        {"# NAME=\"Commented\"\n\nNAME=\"First\"\n  NAME=\"Say \\\"hi\\\" \\\\ OS\"\nVERSION_ID=\"\"\n", "6.1",
         "Say \"hi\" \\ OS (6.1)"},
        // os-release's own default name, and no kernel release.
        {"ID=unknown\n", "", "Linux"},
        {"", "6.1.0", "Linux (6.1.0)"},
        // Names that merely begin with NAME are other keys.
        {"NAMES=\"Wrong\"\nPRETTY_NAME=\"Also wrong\"\nVERSION_ID_LIKE=3\n", "5.15", "Linux (5.15)"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(Config::osVersionText(each.osRelease, each.kernel), each.expected) << each.osRelease;
    }
}

}  // namespace
}  // namespace ostrel::reports
