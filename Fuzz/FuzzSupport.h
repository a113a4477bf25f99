// What the fuzz targets share: a scratch folder of their own for the files they read, and an end to the
// run for any exception that is not one the code under test may throw.
//
//     static const auto folder = fuzzing::scratchFolder("journal");   // fresh, once per process
//     fuzzing::writeFile(folder / "inflight.json", input);
//     fuzzing::onlyFailingWith<PeerStoreError>([&] { store.loadBook(); });
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "Platform/Bytes.h"

namespace fernlatch::fuzzing {

// An empty folder for this process, in memory (/dev/shm) where the system has one, so that the
// targets' fsync calls cost nothing. Removed again when the process ends normally.
inline std::filesystem::path scratchFolder(std::string_view name) {
    namespace fs = std::filesystem;
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path folder = base / ("fernlatch-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    static struct Remover {
        fs::path folder;
        ~Remover() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } remover{folder};
    return folder;
}

inline void writeFile(const std::filesystem::path& file, ByteView bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `step`; a failure of one of the Allowed types ends it quietly, any other one ends the run.
template <class... Allowed, class Step>
bool onlyFailingWith(Step&& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        if ((dynamic_cast<const Allowed*>(&error) || ...)) return false;
        __builtin_trap();
    }
}

}  // namespace fernlatch::fuzzing
