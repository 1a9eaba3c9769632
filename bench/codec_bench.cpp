// Throughput of the block codec and the decipher step against the libraries
// people would otherwise reach for, on the same 64 KiB blocks of a mixed
// corpus of files found on this machine: unpack vs zlib inflate (raw deflate
// per block, on the blocks both make smaller), decipher vs OpenSSL Blowfish-CBC decryption, pack vs
// zlib level 9, and the builder's packing of the same blocks on 1 and 2
// threads against zlib level 9 in wall-clock time. Prints the ratios after
// the runs.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <openssl/blowfish.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "payload/blockunpacker.h"
#include "payload/decipher.h"
#include "payload/kvz.h"
#include "payload/keyschedule.h"
#include "payload/lzmadecoder.h"
#include "tools/encodequeue.h"
#include "tools/lzmaencoder.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Executables, text, markup, source, an image and an already compressed
// archive: about 37 MB.
const char* const kCorpusFiles[] = {
    "/usr/bin/cmake",
    "/usr/bin/perl",
    "/usr/share/doc/nodejs/api/all.html",
    "/usr/share/icons/Adwaita/cursors/watch",
    "/usr/share/java/guava.jar",
    "/usr/share/mime/packages/freedesktop.org.xml",
    "/usr/share/perl/5.36.0/Unicode/Collate/allkeys.txt",
    "/usr/share/vim/vim90/doc/version8.txt",
    "/usr/share/vim/vim90/doc/version9.txt",
    "/usr/share/mingw-w64/include/shobjidl.h",
    "/usr/share/common-licenses/GPL-3",
};

// Blocks of all files lie in one list, and their index is the key that GetPacked, GetDeflated and
// BothCompress share.
struct Corpus {
    std::vector<Bytes> blocks;  // 64 KiB each, the last of a file shorter
    std::size_t bytes = 0;
};

// Read once, on first use, since the library may call a benchmark function several times to settle
// its iteration count. Figures from machines with different files are not comparable, as missing
// ones are left out.
const Corpus& GetCorpus() {
    static const Corpus corpus = [] {
        Corpus c;
        for (const char* path : kCorpusFiles) {
            std::ifstream f(path, std::ios::binary);
            if (!f) {
                std::fprintf(stderr, "corpus: %s missing, left out\n", path);
                continue;
            }
            const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            // Each file starts a new block, so none mixes two files. A file of 150,000 bytes gives
            // blocks of 65,536, 65,536 and 18,928 bytes; an empty one gives none.
            for (std::size_t at = 0; at < file.size(); at += kBlockSize) {
                const std::size_t n = std::min<std::size_t>(kBlockSize, file.size() - at);
                c.blocks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                                      file.begin() + static_cast<std::ptrdiff_t>(at + n));
                c.bytes += n;
            }
        }
        // Without blocks the size ratios would divide by zero bytes.
        if (c.blocks.empty()) throw std::runtime_error("corpus: no files");
        std::fprintf(stderr, "corpus: %zu bytes in %zu blocks\n", c.bytes, c.blocks.size());
        return c;
    }();
    return corpus;
}

// Entry i is the packed form of corpus block i, so the order must stay that of GetCorpus().blocks.
const std::vector<PackedBlock>& GetPacked() {
    static const std::vector<PackedBlock> packed = [] {
        std::vector<PackedBlock> p;
        for (const Bytes& b : GetCorpus().blocks) p.push_back(PackBlock(b.data(), b.size()));
        return p;
    }();
    return packed;
}

// One zlib stream reset for each block, so its set-up is paid once and every block is still
// compressed by itself, without matches into the block before. The window bits of -15 mean raw
// deflate, with no zlib header or checksum.
class RawDeflater {
public:
    RawDeflater() {
        // Zeroed allocator fields make zlib use its own default allocation; they must be set
        // before deflateInit2.
        std::memset(&z_, 0, sizeof z_);
        // Level 9 with the default memory level: what gzip -9 does.
        if (deflateInit2(&z_, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
    }
    ~RawDeflater() { deflateEnd(&z_); }
    // Returns the compressed length but leaves `out` at the larger bound, so a caller who keeps
    // the data must cut it to the returned length.
    std::size_t Deflate(const Bytes& in, Bytes& out) {
        deflateReset(&z_);
        // With room for the worst case, a single deflate call with Z_FINISH can end the stream;
        // anything but Z_STREAM_END is therefore an error.
        out.resize(deflateBound(&z_, in.size()));
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
        return out.size() - z_.avail_out;
    }

private:
    z_stream z_;
};

const std::vector<Bytes>& GetDeflated() {
    static const std::vector<Bytes> deflated = [] {
        std::vector<Bytes> d;
        RawDeflater z;
        for (const Bytes& b : GetCorpus().blocks) {
            Bytes out;
            // Deflate runs first, as the argument, and grows `out` to the bound; the outer resize
            // then cuts it to the real length.
            out.resize(z.Deflate(b, out));
            d.push_back(std::move(out));
        }
        return d;
    }();
    return deflated;
}

// Blocks that both our packer and zlib make smaller. The others are stored
// as they are and never reach a decoder (zlib's stored blocks would only
// measure its copy loop), so the decoders are compared on these alone.
const std::vector<std::size_t>& BothCompress() {
    // Built from GetPacked and GetDeflated, so the first call also packs and deflates the whole
    // corpus. Decoder benchmarks call it before their timed loop.
    static const std::vector<std::size_t> both = [] {
        std::vector<std::size_t> v;
        const auto& blocks = GetCorpus().blocks;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // A form of exactly the block's size does not count as smaller: a 65,536-byte block
            // needs 65,535 bytes or fewer from both packers.
            if (GetPacked()[i].data.size() < blocks[i].size() &&
                GetDeflated()[i].size() < blocks[i].size()) {
                v.push_back(i);
                bytes += blocks[i].size();
            }
        }
        std::fprintf(stderr,
                     "decoders compared on %zu of %zu blocks (%zu bytes) that both compress\n",
                     v.size(), blocks.size(), bytes);
        return v;
    }();
    return both;
}

void BM_Unpack(benchmark::State& state) {
    const auto& packed = GetPacked();
    std::vector<Bytes> inputs;
    std::vector<std::uint32_t> bits;
    for (std::size_t i : BothCompress()) {
        Bytes in(packed[i].data);
        // Zeros fill the rest up to the full buffer size, so a read somewhat beyond the packed
        // bytes stays inside the vector.
        in.resize(kBlockBufferSize);
        inputs.push_back(std::move(in));
        bits.push_back(packed[i].bitCount);
    }
    Bytes out(kBlockBufferSize);
    std::size_t produced = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // Carries the packed length in bits into Unpack and the unpacked length in bytes out
            // of it, so it must be set afresh for every block.
            std::uint32_t size = bits[i];
            tblockunpacker::Unpack(inputs[i].data(), out.data(), size);
            produced += size;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(produced));
}

// Takes the same blocks as BM_Unpack and also counts the bytes produced, so the two rates have the
// same base. The -15 must match the raw format RawDeflater writes.
void BM_ZlibInflate(benchmark::State& state) {
    std::vector<Bytes> deflated;
    for (std::size_t i : BothCompress()) deflated.push_back(GetDeflated()[i]);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    Bytes out(kBlockBufferSize);
    std::size_t produced = 0;
    for (auto _ : state) {
        for (const Bytes& d : deflated) {
            // Every block is a complete stream of its own; the reset makes the state ready for the
            // next one without allocating it again.
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(d.data());
            z.avail_in = static_cast<uInt>(d.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
            produced += out.size() - z.avail_out;
        }
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    state.SetBytesProcessed(static_cast<std::int64_t>(produced));
}

// Whole 8-byte units of every block, as the archive stores them.
std::vector<Bytes> CipherInputs() {
    std::vector<Bytes> v;
    for (const Bytes& b : GetCorpus().blocks) {
        Bytes padded(b);
        // Rounds up to the cipher's 8-byte unit and fills with zeros: 13 bytes become (13 + 7) / 8
        // * 8 = 16, while 16 stay 16.
        padded.resize((b.size() + 7) / 8 * 8);
        v.push_back(std::move(padded));
    }
    return v;
}

// The corpus bytes are used as if they were ciphertext and the result is not examined; only the
// time counts. Blocks are deciphered in place, so a later iteration works on the output of the one
// before.
void BM_Decipher(benchmark::State& state) {
    const DecipherState key = MakeDecipherState("benchmark password");
    std::vector<Bytes> blocks = CipherInputs();
    const std::uint32_t seed[2] = {0x01234567, 0x89ABCDEF};
    std::size_t done = 0;
    for (auto _ : state) {
        for (Bytes& b : blocks) {
            DecipherChained(key, b.data(), b.size(), seed);
            done += b.size();
        }
        // Makes the compiler treat the deciphered memory as used, so it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(done));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_OpenSSLBlowfishCbcDecrypt(benchmark::State& state) {
    BF_KEY key;
    const char password[] = "benchmark password";
    // The length leaves out the terminating zero: 18 characters of the 19 in the array.
    BF_set_key(&key, static_cast<int>(sizeof password - 1),
               reinterpret_cast<const unsigned char*>(password));
    std::vector<Bytes> blocks = CipherInputs();
    Bytes out(kBlockBufferSize);
    std::size_t done = 0;
    for (auto _ : state) {
        for (Bytes& b : blocks) {
            // Set again for each block because BF_cbc_encrypt overwrites it with the chaining
            // value for a following call; every block is to start its own chain.
            unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            BF_cbc_encrypt(b.data(), out.data(), static_cast<long>(b.size()), &key, iv, BF_DECRYPT);
            done += b.size();
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(done));
}
#pragma GCC diagnostic pop

void BM_Pack(benchmark::State& state) {
    const auto& blocks = GetCorpus().blocks;
    std::size_t done = 0, stored = 0;
    for (auto _ : state) {
        // Starts over each iteration and so ends as the size of one pass, while `done` adds up
        // over all of them. After 10 iterations over 37 MB, `done` is 370 MB, but `stored` is
        // still compared with 37 MB.
        stored = 0;
        for (const Bytes& b : blocks) {
            const PackedBlock p = PackBlock(b.data(), b.size());
            stored += p.data.size();
            done += b.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(done));
    state.counters["size_ratio"] =
        static_cast<double>(stored) / static_cast<double>(GetCorpus().bytes);
}

// The builder's work on every block (pack, check the round trip, keep the
// smaller form) through its queue on state.range(0) threads, in wall-clock
// time.
void BM_BuilderPack(benchmark::State& state) {
    const auto& blocks = GetCorpus().blocks;
    const auto threads = static_cast<unsigned>(state.range(0));
    std::size_t done = 0, stored = 0;
    for (auto _ : state) {
        stored = 0;
        // A new queue for each iteration, so its set-up and end are part of the measured time.
        EncodeQueue queue(threads);
        // Takes jobs until Next returns a null pointer and adds up their sizes. It runs after
        // every Add, so finished jobs need not pile up until the end.
        const auto take = [&](bool drain) {
            while (const std::unique_ptr<EncodeJob> job = queue.Next(drain)) {
                done += job->piece.size();
                stored += static_cast<std::size_t>(job->stored);
            }
        };
        for (const Bytes& b : blocks) {
            auto job = std::make_unique<EncodeJob>();
            // The job owns a copy of the block; making it counts in the time.
            job->piece = b;
            queue.Add(std::move(job));
            take(false);
        }
        // Drains what is left, so that both totals cover every block before the queue is
        // destroyed.
        take(true);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(done));
    state.counters["size_ratio"] =
        static_cast<double>(stored) / static_cast<double>(GetCorpus().bytes);
}

// Deflates into one reused buffer and keeps only the lengths. Registered twice below, for
// processor time and for wall-clock time.
void BM_ZlibDeflate9(benchmark::State& state) {
    const auto& blocks = GetCorpus().blocks;
    RawDeflater z;
    Bytes out;
    std::size_t done = 0, stored = 0;
    for (auto _ : state) {
        stored = 0;
        for (const Bytes& b : blocks) {
            stored += z.Deflate(b, out);
            done += b.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(done));
    state.counters["size_ratio"] =
        static_cast<double>(stored) / static_cast<double>(GetCorpus().bytes);
}

// The solid streams' decoder against liblzma's on the same stream: the
// corpus as one stream, compressed as the builder compresses it.
struct SolidCorpus {
    Bytes plain;
    LzmaStream stream;
};
const SolidCorpus& GetSolid() {
    static const SolidCorpus solid = [] {
        SolidCorpus c;
        for (const Bytes& b : GetCorpus().blocks) c.plain.insert(c.plain.end(), b.begin(), b.end());
        c.stream = CompressLzma(c.plain.data(), c.plain.size());
        return c;
    }();
    return solid;
}

class WholeInput : public LzmaInput {
public:
    explicit WholeInput(const Bytes& bytes) : bytes_(bytes) {}
    bool Next(const std::uint8_t*& data, std::uint32_t& length) override {
        // 64 KiB a piece, as the blocks of an archive give it.
        if (at_ >= bytes_.size()) return false;
        data = bytes_.data() + at_;
        length = static_cast<std::uint32_t>(std::min<std::size_t>(65536, bytes_.size() - at_));
        at_ += length;
        return true;
    }

private:
    const Bytes& bytes_;
    std::size_t at_ = 0;
};

void BM_LzmaDecode(benchmark::State& state) {
    const SolidCorpus& c = GetSolid();
    Bytes window(c.plain.size());
    for (auto _ : state) {
        WholeInput input(c.stream.bytes);
        LzmaDecoder decoder;
        if (!decoder.Start(c.stream.properties, window.data(),
                           static_cast<std::uint32_t>(window.size()), c.plain.size(), input))
            throw std::runtime_error("lzma start");
        LzmaStatus status;
        // A chunk of 64 KiB at a time, as the program takes them.
        do {
            status = decoder.Decode(std::min<std::uint32_t>(
                decoder.Position() + 65536, static_cast<std::uint32_t>(window.size())));
        } while (status == LzmaStatus::More);
        if (status != LzmaStatus::Finished) throw std::runtime_error("lzma decode");
    }
    if (window != c.plain) throw std::runtime_error("lzma output");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.plain.size()));
}

void BM_LiblzmaDecode(benchmark::State& state) {
    const SolidCorpus& c = GetSolid();
    Bytes out(c.plain.size() + 1);
    for (auto _ : state) {
        lzma_options_lzma options{};
        options.dict_size = c.stream.properties.dictionarySize;
        options.lc = c.stream.properties.lc;
        options.lp = c.stream.properties.lp;
        options.pb = c.stream.properties.pb;
        options.ext_size_low = static_cast<std::uint32_t>(c.plain.size());
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options},
                                       {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream coder = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&coder, filters) != LZMA_OK) throw std::runtime_error("liblzma");
        coder.next_in = c.stream.bytes.data();
        coder.avail_in = c.stream.bytes.size();
        coder.next_out = out.data();
        coder.avail_out = out.size();
        if (lzma_code(&coder, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("liblzma");
        lzma_end(&coder);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.plain.size()));
}

BENCHMARK(BM_LzmaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiblzmaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decipher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLBlowfishCbcDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuilderPack)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate9)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's median (or its only run) to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Called by the library as results come in. With 5 repetitions the single runs are passed over
    // and only their median is kept; without repetitions the one run is. Mean and deviation are
    // dropped here but still printed by the base class.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!median && r.run_type != Run::RT_Iteration) continue;
            if (!median && r.repetitions > 1) continue;
            // run_name lacks the "_median" ending, so a median and an only run are filed under the
            // same key.
            Figures& f = figures_[r.run_name.str()];
            if (auto it = r.counters.find("bytes_per_second"); it != r.counters.end())
                f.rate = it->second.value;
            // Only the packing benchmarks set this counter; for the others the size stays 0.
            if (auto it = r.counters.find("size_ratio"); it != r.counters.end())
                f.size = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\n%-34s %10s %10s %8s\n", "ours / theirs", "ours MB/s", "their MB/s", "ratio");
        Compare("lzma decode / liblzma decode", "BM_LzmaDecode", "BM_LiblzmaDecode");
        Compare("unpack / zlib inflate", "BM_Unpack", "BM_ZlibInflate");
        Compare("decipher / OpenSSL BF-CBC decrypt", "BM_Decipher", "BM_OpenSSLBlowfishCbcDecrypt");
        Compare("pack / zlib level 9", "BM_Pack", "BM_ZlibDeflate9");
        // Wall-clock time, one thread against zlib's one.
        Compare("builder 1 thread / zlib 9 (wall)", "BM_BuilderPack/1/real_time",
                "BM_ZlibDeflate9/real_time");
        Compare("builder 2 threads / zlib 9 (wall)", "BM_BuilderPack/2/real_time",
                "BM_ZlibDeflate9/real_time");
        const auto ours = figures_.find("BM_Pack"), theirs = figures_.find("BM_ZlibDeflate9");
        if (ours != figures_.end() && theirs != figures_.end() && theirs->second.size > 0)
            std::printf("%-34s %9.2f%% %9.2f%% %8.3f\n", "stored size / input (pack, zlib 9)",
                        100 * ours->second.size, 100 * theirs->second.size,
                        ours->second.size / theirs->second.size);
    }

private:
    struct Figures {
        double rate = 0;
        double size = 0;
    };
    // Prints nothing unless both results are there and the divisor is above zero, so a filtered
    // run shows just the ratios it can. Above 1 ours is faster: 300e6 against 250e6 bytes a second
    // prints 300.0, 250.0 and 1.200.
    void Compare(const char* what, const char* ours, const char* theirs) const {
        const auto a = figures_.find(ours), b = figures_.find(theirs);
        if (a == figures_.end() || b == figures_.end() || b->second.rate <= 0) return;
        std::printf("%-34s %10.1f %10.1f %8.3f\n", what, a->second.rate / 1e6, b->second.rate / 1e6,
                    a->second.rate / b->second.rate);
    }
    std::map<std::string, Figures> figures_;
};

}  // namespace

// Written out instead of BENCHMARK_MAIN because the reporter must outlive the runs to print the
// ratios. Initialize takes the library's own switches out of argv, so whatever remains is reported
// as unknown and ends the program with 1.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
