// A throw-away home for tests that touch the user's files.
//
//     TEST(PeerStoreTests, SavesPeers) {
//         fernlatch::testing::TempHome home;
//         ...   // applicationSupportDir() now lies under home.root()
//     }
//
// For its lifetime HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR point into a fresh temporary
// folder and FERNLATCH_APP_GROUP_DIR is unset; the destructor restores the previous environment and
// removes the folder. Only the home folder and the runtime folder (0700) exist at first, so code under
// test creates the rest as it would on a new account. The environment is process-wide: one at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fernlatch::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path dataHome() const { return root_ / "data"; }
    std::filesystem::path configHome() const { return root_ / "config"; }
    std::filesystem::path runtimeDir() const { return root_ / "runtime"; }

private:
    void set(const std::string& name, const std::optional<std::string>& value);

    struct SavedVariable {
        std::string name;
        std::optional<std::string> value;
    };

    std::filesystem::path root_;
    std::vector<SavedVariable> saved_;
};

}  // namespace fernlatch::testing
