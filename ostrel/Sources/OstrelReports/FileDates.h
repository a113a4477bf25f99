// The modification time of a file as a calendar time, read and set without following a final link.
//
//     setModificationDate(file, crashTime);
//     auto date = modificationDate(file).value_or(std::chrono::system_clock::time_point::min());
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace ostrel::reports {

// nullopt when the file cannot be examined.
std::optional<std::chrono::system_clock::time_point> modificationDate(const std::filesystem::path& file);

// Sets the access and modification times to `date`; returns false when that fails.
bool setModificationDate(const std::filesystem::path& file, std::chrono::system_clock::time_point date);

}  // namespace ostrel::reports
