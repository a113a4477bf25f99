// The user's defaults file as found on disk, edited by hand or by anything: the store loads whatever it
// holds, and every value that reads as a type survives being set, written and loaded again unchanged.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"

using namespace fernlatch;
using platform::DefaultsStore;

namespace {

// Sets `value` under `key` in a store of its own, then expects `read` to give it back, there and from a
// store that loads the file afresh.
template <class Value, class Set, class Read>
void roundTrip(const std::filesystem::path& file, const std::string& key, const std::optional<Value>& value, Set set,
               Read read) {
    if (!value) return;
    std::filesystem::remove(file);
    {
        DefaultsStore store(file);
        (store.*set)(key, *value);
        if ((store.*read)(key) != value) __builtin_trap();
    }
    const DefaultsStore reloaded(file);
    if ((reloaded.*read)(key) != value) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto folder = fuzzing::scratchFolder("defaults");
    static const bool quiet =
        (platform::setLogSink([](platform::LogLevel, std::string_view, std::string_view) {}), true);
    (void)quiet;
    const ByteView input(data, size);
    fuzzing::writeFile(folder / "defaults.json", input);
    const DefaultsStore store(folder / "defaults.json");

    // The keys the file names, as far as it is an object at all.
    std::vector<std::string> keys{"missing"};
    const auto document = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
    if (document.is_object()) {
        for (const auto& [key, value] : document.items()) keys.push_back(key);
    }
    const auto copy = folder / "copy.json";
    for (const std::string& key : keys) {
        roundTrip(copy, key, store.boolValue(key), &DefaultsStore::setBool, &DefaultsStore::boolValue);
        roundTrip(copy, key, store.integer(key), &DefaultsStore::setInteger, &DefaultsStore::integer);
        roundTrip<std::string>(copy, key, store.string(key), &DefaultsStore::setString, &DefaultsStore::string);
        roundTrip<Bytes>(copy, key, store.bytes(key), &DefaultsStore::setBytes, &DefaultsStore::bytes);
        roundTrip(copy, key, store.stringMap(key), &DefaultsStore::setStringMap, &DefaultsStore::stringMap);
        roundTrip(copy, key, store.bytesMap(key), &DefaultsStore::setBytesMap, &DefaultsStore::bytesMap);
    }
    return 0;
}
