// A send's record of what reached which phone (sent.jsonl in a share batch's folder, or a popover send's):
// lines the program appends one by one, read back when a run that was cut off starts again. A program that
// ended mid-line, or a damaged disk, leaves any bytes there. The input is the record's bytes.
// Reading never fails: it gives each phone key the names noted for it, as often as they were noted, from
// the lines that decode (a pair of texts), and a record read back from those names noted again is the same.
// What is left to send each phone leaves out one listed file for each time its name was noted, keeps the
// rest in order, and the jobs of the rest hold every phone that misses something once, each with exactly
// what it misses.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FernLatchCore/ShareOutbox.h"
#include "FuzzSupport.h"
#include "Platform/Folder.h"

using namespace fernlatch;
namespace fs = std::filesystem;
using Record = std::map<std::string, std::vector<std::string>>;

namespace {

void checkRest(const std::vector<std::string>& names, const std::vector<std::string>& noted,
               const std::vector<std::size_t>& rest) {
    std::map<std::string, std::size_t> listed;
    std::map<std::string, std::size_t> times;
    for (const std::string& name : names) ++listed[name];
    for (const std::string& name : noted) ++times[name];
    std::map<std::string, std::size_t> left;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] >= names.size() || (i > 0 && rest[i] <= rest[i - 1])) __builtin_trap();
        ++left[names[rest[i]]];
    }
    for (const auto& [name, count] : listed) {
        const std::size_t sent = times.contains(name) ? times.at(name) : 0;
        const std::size_t expected = count > sent ? count - sent : 0;
        if ((left.contains(name) ? left.at(name) : 0) != expected) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path scratch = fuzzing::scratchFolder("sent-record");
    const fs::path batch = scratch / "batch";
    const fs::path again = scratch / "again";
    fs::remove_all(batch);
    fs::remove_all(again);
    fs::create_directories(batch);
    fs::create_directories(again);
    const auto recorded = platform::Folder::open(again);
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzing::writeFile(batch / ShareOutbox::sentRecordName, asBytes(text));

    const Record record = ShareOutbox::sentFiles(*platform::Folder::open(batch));
    if (record != ShareOutbox::decodeSentRecord(text)) __builtin_trap();
    for (const auto& [key, names] : record) {
        if (names.empty()) __builtin_trap();
        for (const std::string& name : names) ShareOutbox::recordSent(*recorded, key, name);
    }
    if (ShareOutbox::sentFiles(*recorded) != record) __builtin_trap();

    // The record's own names, and one no phone had, listed by a send to its phones and to one more.
    std::vector<std::string> names{"never noted"};
    std::vector<std::string> keys{"a phone with nothing noted"};
    for (const auto& [key, noted] : record) {
        keys.push_back(key);
        names.insert(names.end(), noted.begin(), noted.end());
        names.push_back(noted.front());
    }
    for (const auto& [key, noted] : record) checkRest(names, noted, ShareOutbox::unsent(names, noted));

    std::set<std::size_t> seen;
    for (const ShareOutbox::Rest& rest : ShareOutbox::restToSend(names, keys, record)) {
        if (rest.phones.empty()) __builtin_trap();
        for (const std::size_t phone : rest.phones) {
            if (phone >= keys.size() || !seen.insert(phone).second) __builtin_trap();
            const auto noted = record.find(keys[phone]);
            if (ShareOutbox::unsent(names, noted == record.end() ? std::vector<std::string>() : noted->second) !=
                rest.files) {
                __builtin_trap();
            }
        }
    }
    for (std::size_t phone = 0; phone < keys.size(); ++phone) {
        const auto noted = record.find(keys[phone]);
        const bool misses =
            !ShareOutbox::unsent(names, noted == record.end() ? std::vector<std::string>() : noted->second).empty();
        if (misses != seen.contains(phone)) __builtin_trap();
    }
    return 0;
}
