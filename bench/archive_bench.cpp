// Throughput of the archive as the builder writes it and the program reads
// it: EncodeChain (pack or store, plain or enciphered) and WalkChain over an
// installer-like file, on 8 MiB of text-like data and 8 MiB of noise.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "payload/archive.h"
#include "tools/archivewriter.h"
#include "tools/chainencoder.h"
#include "payload/keyschedule.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kSize = 8u << 20;

// Both buffers are made on the first call, whichever is asked for, and then shared by every
// benchmark here. The fixed seeds give each run of the program the same bytes.
const Bytes& Data(bool text) {
    static const Bytes words = [] {
        Bytes out(kSize);
        const std::string s =
            "the setup program reads its own file, finds the archive and extracts; ";
        std::mt19937 rng(1);
        // Each byte comes from up to two places ahead in the sentence: at i = 10 it is s[10],
        // s[11] or s[12]. The letters stay those of text, but the sentence does not simply repeat.
        for (std::size_t i = 0; i < kSize; ++i)
            out[i] = static_cast<std::uint8_t>(s[(i + rng() % 3) % s.size()]);
        return out;
    }();
    static const Bytes noise = [] {
        Bytes out(kSize);
        std::mt19937 rng(2);
        for (auto& b : out) b = static_cast<std::uint8_t>(rng());
        return out;
    }();
    return text ? words : noise;
}

// Static because ChainOptions keeps only a pointer to it.
const DecipherState& Tables() {
    static const DecipherState state = MakeDecipherState("bench");
    return state;
}

// range(0): 1 = text; range(1): 0 pack, 1 store; range(2): 1 = enciphered.
void BM_EncodeChain(benchmark::State& state) {
    const Bytes& data = Data(state.range(0) == 1);
    ChainOptions options;
    options.store = state.range(1) == 1;
    options.cipher = state.range(2) == 1 ? &Tables() : nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeChain(data.data(), data.size(), options));
    }
    // The rate counts input bytes, not the chain's, so packed and stored runs compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_EncodeChain)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// Counts the data instead of writing it, which keeps output to disk out of the timing.
class NullSink : public BlockSink {
public:
    bool WriteBlock(const std::uint8_t* data, std::uint32_t length) override {
        benchmark::DoNotOptimize(data);
        bytes += length;
        return true;
    }
    std::uint64_t bytes = 0;
};

void BM_WalkChain(benchmark::State& state) {
    const Bytes& data = Data(state.range(0) == 1);
    ChainOptions options;
    options.store = state.range(1) == 1;
    options.cipher = state.range(2) == 1 ? &Tables() : nullptr;
    // Zeros take the header's place in the file, so the chain starts at kArchiveHeaderSize, the
    // DataOffset set below.
    Bytes file(kArchiveHeaderSize, 0);
    const Bytes chain = EncodeChain(data.data(), data.size(), options);
    file.insert(file.end(), chain.begin(), chain.end());
    const std::string path = "/tmp/archive_bench-" + std::to_string(::getpid());
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // LargeOpenRead opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    TLargeFile image;
    LargeOpenRead(image, path);
    TArchiveEntry entry{};
    entry.DataOffset = kArchiveHeaderSize;
    entry.FileSize = static_cast<std::int64_t>(data.size());
    // Made in memory, since the file holds only zeros there. Its first argument must agree with
    // how the chain was encoded.
    const TArchiveHeader header = MakeArchiveHeader(options.cipher != nullptr, true, 0);
    Bytes a(kBlockBufferSize), b(kBlockBufferSize);
    for (auto _ : state) {
        BlockBuffers buffers{a.data(), b.data()};
        // A new sink each time, so that its count starts at zero for the comparison with
        // data.size().
        NullSink sink;
        if (WalkChain(image, 0, header, entry, options.cipher, buffers, sink) !=
                ChainEnd::Complete ||
            sink.bytes != data.size()) {
            state.SkipWithError("walk failed");
            break;
        }
    }
    LargeClose(image);
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_WalkChain)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
