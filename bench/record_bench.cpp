// The install record of a large install: writing it a line at a time as the
// engine does (one write a file) and reading it back with its check, for
// the 7,714 files of the extraction benchmark's payload. Prints the record's
// size on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/installrecord.h"

namespace {

constexpr int kFiles = 7714;

std::string RecordFile() { return "/tmp/orv-record-bench-" + std::to_string(::getpid()) + ".rec"; }

// Paths as deep and long as the payload's (/usr/lib and /usr/share below a
// Program Files folder).
std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i)
        paths.push_back("C:\\Program Files\\Glenthorpe\\Orvalent Demo\\share\\package-" +
                        std::to_string(i / 40) + "\\doc\\examples\\file-" + std::to_string(i) +
                        ".txt");
    return paths;
}

void Write(const std::vector<std::string>& paths, const std::string& file) {
    InstallRecordWriter writer;
    if (!writer.Create(file)) std::abort();
    writer.Add(RecordKind::Product,
               {"Orvalent Demo", "1.0", "orvdemo.exe", "C:\\Program Files\\Glenthorpe", "", ""});
    for (const std::string& path : paths)
        if (!writer.Add(RecordKind::File, {path, ""})) std::abort();
    writer.Add(RecordKind::Done, {});
}

void BM_WriteRecord(benchmark::State& state) {
    const std::vector<std::string> paths = Paths();
    const std::string file = RecordFile();
    for (auto _ : state) Write(paths, file);
    std::FILE* f = std::fopen(file.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    state.counters["bytes"] = static_cast<double>(std::ftell(f));
    std::fclose(f);
    std::remove(file.c_str());
}
BENCHMARK(BM_WriteRecord)->Unit(benchmark::kMillisecond);

void BM_ReadRecord(benchmark::State& state) {
    const std::string file = RecordFile();
    Write(Paths(), file);
    for (auto _ : state) {
        const Result<std::vector<RecordEntry>> read = ReadInstallRecord(file);
        if (!read.Ok() || read.Value().size() != kFiles + 2) std::abort();
        benchmark::DoNotOptimize(read.Value().data());
    }
    std::remove(file.c_str());
}
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
