// What the send journal costs per file of a batch: one entry made and cleared per file (the one-file
// sender's way, two fsync'd rewrites of the whole journal each) against the batch's way (every entry made
// in one write, every entry cleared in one). Run where the journal lives, on a real disk:
//
//     JournalBench --benchmark_counter_tabular=true       (in a folder of the home's file system)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FernLatchCore/InFlightJournal.h"

namespace {

namespace fs = std::filesystem;
using fernlatch::InFlightJournal;
using fernlatch::JournalFile;

std::vector<JournalFile> batchOf(std::int64_t count) {
    std::vector<JournalFile> files;
    for (std::int64_t i = 0; i < count; ++i) {
        files.push_back({"photo-" + std::to_string(i) + ".jpg", 16'384 + i, "image/jpeg", std::to_string(1000 + i)});
    }
    return files;
}

fs::path journalPath() {
    return fs::current_path() / "journal-bench-inflight.json";
}

void FilePerFile(benchmark::State& state) {
    const auto files = batchOf(state.range(0));
    InFlightJournal journal(journalPath());
    for (auto _ : state) {
        for (const JournalFile& file : files) journal.getOrCreate(file.name, file.size, file.mime, file.fingerprint);
        for (const JournalFile& file : files) journal.complete(file.name, file.size, file.mime, file.fingerprint);
    }
    journal.wipe();
    state.counters["per file"] = benchmark::Counter(static_cast<double>(state.iterations() * files.size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void WholeBatch(benchmark::State& state) {
    const auto files = batchOf(state.range(0));
    InFlightJournal journal(journalPath());
    for (auto _ : state) {
        journal.getOrCreateAll(files);
        journal.completeAll(files);
    }
    journal.wipe();
    state.counters["per file"] = benchmark::Counter(static_cast<double>(state.iterations() * files.size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(FilePerFile)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WholeBatch)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
