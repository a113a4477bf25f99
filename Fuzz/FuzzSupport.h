// What the fuzz targets share: a scratch folder of their own for the files they read, an end to the run
// for any exception that is not one the code under test may throw, and a reader of structured input.
//
//     static const auto folder = fuzzing::scratchFolder("journal");   // fresh, once per process
//     fuzzing::writeFile(folder / "inflight.json", input);
//     fuzzing::onlyFailingWith<PeerStoreError>([&] { store.loadBook(); });
//     fuzzing::Input input(ByteView(data, size));
//     const std::uint8_t kind = input.byte();                          // 0 once the input is used up
//     const std::string name = input.text(input.byte());
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

// The input read front to back as bytes and texts; past its end every byte is 0 and every text empty.
class Input {
public:
    explicit Input(ByteView bytes) : bytes_(bytes) {}

    bool empty() const { return bytes_.empty(); }

    std::uint8_t byte() {
        if (bytes_.empty()) return 0;
        const std::uint8_t value = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return value;
    }

    // The next `length` bytes, or what is left of them.
    std::string text(std::size_t length) {
        length = std::min(length, bytes_.size());
        std::string value(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length));
        bytes_ = bytes_.subspan(length);
        return value;
    }

private:
    ByteView bytes_;
};

}  // namespace fernlatch::fuzzing
