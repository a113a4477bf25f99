// Whether the share helper is offered in the file manager's menus, as the Shortcuts page shows it.
//
//     ShareExtensionStatus::isEnabled(page, [page](std::optional<bool> enabled) { page->show(enabled); });
//
// The share helper answers itself: `fernlatch-share --status` prints "+ com.pellwick.fernlatch.share"
// when its menu entry is installed and on, "- …" when the user switched it off, and nothing when it is not
// installed. The program is the one beside the running program (the installed layout puts both in one
// folder), else the first on PATH. It runs without a shell on a worker thread, for at most timeLimit,
// and only its first outputLimit bytes are read. The result reaches `done` on the main thread:
// nullopt when the helper is not installed or could not be run, true when on, false when off. A check
// that overran its time limit is logged and delivers nothing, so the page keeps what it showed before.
// Checks may overlap; each delivers once at most. Called on the main thread, with a context living there.
//
// The helper's entries in the file managers' own menus follow the same switch (FernLatchCore/ShareMenus.h):
// followSwitch() writes or removes them on a worker thread, at the program's start and after each check
// that got an answer, so that the menus agree with what the Shortcuts page shows.
#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace fernlatch::menu::ShareExtensionStatus {

inline constexpr std::string_view extensionIdentifier = "com.pellwick.fernlatch.share";
inline constexpr std::string_view toolName = "fernlatch-share";
inline constexpr std::chrono::milliseconds timeLimit{5000};
inline constexpr std::size_t outputLimit = 4096;

// What the helper's answer says: nullopt when it is blank (white space and line breaks trimmed), false
// when its first character is "-", true for any other first character. Invalid UTF-8 is read lossily.
std::optional<bool> parse(std::string_view output);

// The helper as an executable file named toolName in `programFolder`, else in the first folder of the
// colon-separated `searchPath` that has one (relative entries skipped); nullopt when none has.
std::optional<std::filesystem::path> locateTool(const std::filesystem::path& programFolder,
                                                std::string_view searchPath);
// Beside the running program (/proc/self/exe), then on $PATH.
std::optional<std::filesystem::path> locateTool();

using Done = std::function<void(std::optional<bool> enabled)>;

// Finds the helper and asks it, both on a worker thread, and hands the answer to `done` on the main
// thread, unless `context` is gone by then; once it answered, the menus follow the switch.
void isEnabled(QObject* context, Done done);
// The same with the helper at `tool` (nullopt: not installed, which delivers nullopt) and a time limit.
void isEnabled(QObject* context, Done done, std::optional<std::filesystem::path> tool, std::chrono::milliseconds limit);

// Brings the menus of the user's data folder in line with the helper's entry, on a worker thread; a
// failure is logged.
void followSwitch();

}  // namespace fernlatch::menu::ShareExtensionStatus
