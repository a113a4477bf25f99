// Small fixtures the share helper's tests have in common.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"

namespace fernlatch::testing {

// "Phone 1" … "Phone <count>" with keys "key-1" … and subtitles "Android 11" …, in list order.
inline std::vector<ShareOutbox::SharePeer> testPhones(int count) {
    std::vector<ShareOutbox::SharePeer> list;
    for (int i = 1; i <= count; ++i) {
        list.push_back({"Phone " + std::to_string(i), "key-" + std::to_string(i), "Android 1" + std::to_string(i)});
    }
    return list;
}

inline std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace fernlatch::testing
