// Fixtures the report module's tests share: a stand-in for the system's record of earlier runs, and a
// report service in a throw-away home.
//
//     ReportsHome home(testConfig());
//     home.storeCrash(toBytes(R"({"signal":11})"), secondsAgo(60s));
//     auto model = ReportModel::make(*home.reports);
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OstrelReports/Reports.h"
#include "Platform/SecureFile.h"
#include "Support/TempHome.h"

namespace ostrel::reports::testing {

using Date = std::chrono::system_clock::time_point;

// Hands over what a test puts in `past`, once, as the system hands over earlier runs' diagnostics.
class FakeDiagnosticSource : public DiagnosticSource {
public:
    void startRecording() override { ++recordingStarts; }
    std::vector<DiagnosticPayload> pastPayloads() override { return past; }
    void discardPastPayloads(const std::vector<std::size_t>& stored) override {
        for (auto position = stored.rbegin(); position != stored.rend(); ++position) {
            past.erase(past.begin() + static_cast<std::ptrdiff_t>(*position));
        }
    }

    std::vector<DiagnosticPayload> past;
    int recordingStarts = 0;
};

// Whole seconds, as file times and reports keep them.
inline Date secondsAgo(std::chrono::seconds age) {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - age;
}

// The program's identity as the report tests give it, without report settings.
inline Config testConfig() {
    Config config;
    config.appName = "FernLatch";
    config.version = "1.0.0";
    config.build = "7";
    return config;
}

// A report service over <data home>/Reports in a TempHome, not started.
class ReportsHome {
public:
    explicit ReportsHome(Config config) {
        auto diagnostics = std::make_unique<FakeDiagnosticSource>();
        source = diagnostics.get();
        reports = std::make_unique<Reports>(std::move(config), folder, std::move(diagnostics));
    }

    // Starts the service as a launch after a run that noted `steps` and left `crashes` (content, date).
    void start(const std::vector<std::string>& steps, std::vector<std::pair<fernlatch::Bytes, Date>> crashes = {}) {
        nlohmann::json stepsJson = steps;
        fernlatch::platform::SecureFile::writeAtomically(folder / "steps.json", fernlatch::asBytes(stepsJson.dump()));
        for (auto& [content, date] : crashes) source->past.push_back({{std::move(content)}, date});
        reports->start();
    }

    fernlatch::testing::TempHome home;
    std::filesystem::path folder = home.dataHome() / "Reports";
    FakeDiagnosticSource* source = nullptr;  // owned by `reports`
    std::unique_ptr<Reports> reports;
};

}  // namespace ostrel::reports::testing
