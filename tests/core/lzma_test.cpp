// The LZMA decoder held to liblzma, an independent implementation: it
// decodes what liblzma writes, liblzma decodes what our own encoder writes,
// both byte for byte; and damaged or cut streams are refused as damaged.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "payload/lzmadecoder.h"
#include "tools/lzmaencoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Hands the stream out in pieces of `piece` bytes, so that every refill
// boundary is crossed somewhere.
class PieceInput : public LzmaInput {
public:
    // A `piece` of zero would make Next return true with no bytes and never advance, so callers
    // must pass at least 1.
    PieceInput(const Bytes& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    bool Next(const std::uint8_t*& data, std::uint32_t& length) override {
        if (at_ >= bytes_.size()) return false;
        data = bytes_.data() + at_;
        // The last piece is whatever remains: 10 bytes in pieces of 4 go out as 4, 4 and 2, and
        // the next call returns false.
        length = static_cast<std::uint32_t>(std::min(piece_, bytes_.size() - at_));
        at_ += length;
        return true;
    }

private:
    // Held by reference, and Next hands out pointers into it, so the vector must outlive the
    // decoding and stay unchanged meanwhile.
    const Bytes& bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// Decodes with our decoder into a window of `windowSize` bytes, `step`
// bytes a call, gathering the output.
LzmaStatus Decode(const Bytes& stream, const LzmaProperties& p, std::uint64_t size, Bytes& out,
                  std::uint32_t windowSize = 0, std::uint32_t step = 65536,
                  std::size_t piece = 4096) {
    // Zero asks for a window that holds the whole output and so never wraps; it is at least one
    // byte even when `size` is 0.
    if (windowSize == 0) windowSize = static_cast<std::uint32_t>(std::max<std::uint64_t>(size, 1));
    Bytes window(windowSize);
    PieceInput input(stream, piece);
    LzmaDecoder decoder;
    out.clear();
    // A refusal to start counts as Damaged, so callers have a single verdict to check.
    if (!decoder.Start(p, window.data(), windowSize, size, input)) return LzmaStatus::Damaged;
    for (;;) {
        // A position at the window's end means the window is full and the next bytes go to its
        // start. With a window of 135,168 and steps of 977, the 138th limit is 134,826, the next
        // is capped at 135,168, and then `from` returns to 0.
        std::uint32_t from = decoder.Position() == windowSize ? 0 : decoder.Position();
        const std::uint32_t limit = std::min(windowSize, from + step);
        const LzmaStatus status = decoder.Decode(limit);
        // Should the position come back below `from`, this keeps the range handed to insert from
        // running backwards.
        from = std::min(from, decoder.Position());
        out.insert(out.end(), window.begin() + from, window.begin() + decoder.Position());
        if (status != LzmaStatus::More) return status;
        // Reached only while the decoder asks for more: output beyond the announced size ends the
        // loop instead of growing without bound.
        if (out.size() > size) return LzmaStatus::Damaged;
    }
}

// liblzma's raw LZMA1: with the size known (no end marker), or with an end
// marker after the data.
Bytes LibraryEncode(const Bytes& data, const LzmaProperties& p, bool endMarker) {
    lzma_options_lzma options;
    // The preset fills the whole structure, so it has to come before the fields set below or it
    // would overwrite them.
    lzma_lzma_preset(&options, 6);
    options.dict_size = p.dictionarySize;
    options.lc = p.lc;
    options.lp = p.lp;
    options.pb = p.pb;
    options.ext_flags = 0;
    options.ext_size_low = endMarker ? UINT32_MAX : static_cast<std::uint32_t>(data.size());
    options.ext_size_high = endMarker ? UINT32_MAX : 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream coder = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&coder, filters), LZMA_OK);
    // The stream is written by a single lzma_code call, which reaches LZMA_STREAM_END only if
    // everything fits. The slack covers data that does not shrink: 50,000 bytes of noise get
    // 63,524 bytes of room.
    Bytes out(data.size() + data.size() / 4 + 1024);
    coder.next_in = data.data();
    coder.avail_in = data.size();
    coder.next_out = out.data();
    coder.avail_out = out.size();
    EXPECT_EQ(lzma_code(&coder, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(coder.total_out);
    lzma_end(&coder);
    return out;
}

// liblzma's raw decoder, told the size; false when it refuses the stream.
bool LibraryDecode(const Bytes& stream, const LzmaProperties& p, std::size_t size, Bytes& out) {
    // Zeroed first, because the fields not set below, such as the high half of the size, must be
    // 0.
    lzma_options_lzma options{};
    options.dict_size = p.dictionarySize;
    options.lc = p.lc;
    options.lp = p.lp;
    options.pb = p.pb;
    options.ext_size_low = static_cast<std::uint32_t>(size);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream coder = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&coder, filters) != LZMA_OK) return false;
    // One byte more than announced, so that a decoder running past the size shows up as a longer
    // `out`.
    out.assign(size + 1, 0);
    coder.next_in = stream.data();
    coder.avail_in = stream.size();
    coder.next_out = out.data();
    coder.avail_out = out.size();
    const lzma_ret ret = lzma_code(&coder, LZMA_FINISH);
    out.resize(coder.total_out);
    lzma_end(&coder);
    // LZMA_OK would mean the stream had not ended, so it counts as a refusal too. `out` then still
    // holds whatever was decoded.
    return ret == LZMA_STREAM_END;
}

// Inputs that reach the coder's corners: runs (long matches, rep matches),
// text (literals after matches), noise (no matches), far repeats (long
// distances, direct and align bits).
Bytes Sample(const std::string& kind, std::size_t size) {
    // The fixed seed makes a kind and size give the same bytes on every run. A kind not named
    // below falls through to "far".
    std::mt19937 random(7);
    Bytes data(size);
    if (kind == "zeros") return data;
    if (kind == "noise") {
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        return data;
    }
    if (kind == "text") {
        const char* words[] = {"setup ",   "folder ", "install ", "the ",
                               "program ", "\r\n",    "files "};
        std::size_t at = 0;
        while (at < size) {
            // The last word is cut where the data ends, so a size of 1 gives just the first byte
            // of one word.
            const char* w = words[random() % 7];
            for (; *w && at < size; ++w) data[at++] = static_cast<std::uint8_t>(*w);
        }
        return data;
    }
    // "far": a block of noise, repeated with small changes far apart.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = i < 70000 ? static_cast<std::uint8_t>(random()) : data[i - 70000 + (i % 3 == 0)];
    // Done after the copying, so each change stays in one place instead of being carried into
    // later repeats. Sizes up to 70,000 never get here and are plain noise.
    for (std::size_t i = 70000; i < size; i += 1013) data[i] ^= 0x5A;
    return data;
}

struct Case {
    const char* kind;
    std::size_t size;
    std::uint8_t lc, lp, pb;
};

// lc + lp must stay at 4 or below in every row, as liblzma refuses more. DamagedStreamsAreRefused
// borrows the settings of the first row, though not its kind or size.
const Case kCases[] = {
    {"text", 1, 3, 0, 2},      {"text", 200000, 3, 0, 2}, {"zeros", 300000, 3, 0, 2},
    {"noise", 50000, 3, 0, 2}, {"far", 400000, 3, 0, 2},  {"text", 100000, 0, 2, 0},
    {"far", 200000, 4, 0, 4},  {"text", 80000, 1, 3, 1},
};

LzmaProperties Properties(const Case& c, std::uint32_t dictionary) {
    LzmaProperties p;
    p.lc = c.lc;
    p.lp = c.lp;
    p.pb = c.pb;
    p.dictionarySize = dictionary;
    return p;
}

TEST(LzmaDecoder, DecodesWhatLiblzmaWrites) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
        const Bytes data = Sample(c.kind, c.size);
        // 1 MiB is more than the largest case, so the dictionary never limits how far back a match
        // may reach.
        const LzmaProperties p = Properties(c, 1u << 20);
        for (const bool marker : {false, true}) {
            const Bytes stream = LibraryEncode(data, p, marker);
            Bytes out;
            EXPECT_EQ(Decode(stream, p, data.size(), out), LzmaStatus::Finished) << marker;
            EXPECT_TRUE(out == data) << marker;
        }
    }
}

TEST(LzmaDecoder, SmallWindowOddStepsAndPieces) {
    // A window just above the dictionary wraps many times; limits and input
    // pieces that fall anywhere cut matches and the coder's reads.
    Case c{"far", 600000, 3, 0, 2};
    const Bytes data = Sample(c.kind, c.size);
    const LzmaProperties p = Properties(c, 1u << 17);
    const Bytes stream = LibraryEncode(data, p, false);
    // The 600,000 bytes pass the end of these windows four, three and four times. The last window
    // is exactly the dictionary's 131,072 bytes, the tightest fit, and the first run refills its
    // input after every single byte.
    for (const auto& [window, step, piece] : {std::tuple{131072u + 4096u, 977u, std::size_t{1}},
                                              std::tuple{196608u, 65536u, std::size_t{13}},
                                              std::tuple{131072u, 131072u, std::size_t{65536}}}) {
        Bytes out;
        EXPECT_EQ(Decode(stream, p, data.size(), out, window, step, piece), LzmaStatus::Finished);
        EXPECT_TRUE(out == data) << window << " " << step << " " << piece;
    }
}

TEST(LzmaDecoder, LiblzmaAndOurDecoderReadOurEncoder) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
        const Bytes data = Sample(c.kind, c.size);
        const LzmaProperties p = Properties(c, LzmaDictionaryFor(data.size()));
        const Bytes stream = EncodeLzmaGreedy(data.data(), data.size(), p);
        Bytes theirs, ours;
        // Ends the test at the first stream liblzma refuses, as comparing its output would then
        // mean nothing.
        ASSERT_TRUE(LibraryDecode(stream, p, data.size(), theirs));
        EXPECT_TRUE(theirs == data);
        EXPECT_EQ(Decode(stream, p, data.size(), ours), LzmaStatus::Finished);
        EXPECT_TRUE(ours == data);
    }
}

TEST(LzmaDecoder, BuilderStreamsDecodeWithLiblzma) {
    const Bytes data = Sample("far", 300000);
    // CompressLzma returns the properties along with the bytes, and both decoders must be given
    // those rather than a set chosen here.
    const LzmaStream stream = CompressLzma(data.data(), data.size());
    Bytes theirs, ours;
    ASSERT_TRUE(LibraryDecode(stream.bytes, stream.properties, data.size(), theirs));
    EXPECT_TRUE(theirs == data);
    EXPECT_EQ(Decode(stream.bytes, stream.properties, data.size(), ours), LzmaStatus::Finished);
    EXPECT_TRUE(ours == data);
}

TEST(LzmaDecoder, DamagedStreamsAreRefused) {
    const Bytes data = Sample("text", 100000);
    // Encoder and decoder share these properties, so a refusal below comes from the damage and not
    // from mismatched settings.
    const LzmaProperties p = Properties(kCases[0], 1u << 20);
    const Bytes good = LibraryEncode(data, p, false);
    struct Damage {
        const char* what;
        Bytes stream;
        std::uint64_t size;
    };
    std::vector<Damage> cases;
    cases.push_back({"empty", {}, data.size()});
    cases.push_back({"cut to 3 bytes", Bytes(good.begin(), good.begin() + 3), data.size()});
    cases.push_back({"cut by one byte", Bytes(good.begin(), good.end() - 1), data.size()});
    cases.push_back(
        {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), data.size()});
    Bytes first = good;
    // An LZMA stream begins with a zero byte, so any other value there is damage in itself.
    first[0] = 1;
    cases.push_back({"first byte not zero", first, data.size()});
    cases.push_back({"one byte more said than held", good, data.size() + 1});
    // Reaching the announced size is not enough: a stream that still holds data at that point must
    // be refused as well.
    cases.push_back({"one byte less said than held", good, data.size() - 1});
    // Raw LZMA has no checksum, so a flip is noticed only when decoding goes astray because of it;
    // another position might not be refused. The stream must also be longer than 7,000 bytes for
    // these indexes to exist.
    for (const std::size_t at : {5u, 40u, 1000u, 7000u}) {
        Bytes flipped = good;
        flipped[at] ^= 0x10;
        cases.push_back({"a flipped bit", flipped, data.size()});
    }
    Bytes noise(4000);
    std::mt19937 random(3);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    // Gets the noise past the first-byte rule, so that the refusal has to come from the decoding
    // itself.
    noise[0] = 0;
    cases.push_back({"noise", noise, 100000});
    for (const Damage& d : cases) {
        Bytes out;
        EXPECT_EQ(Decode(d.stream, p, d.size, out), LzmaStatus::Damaged) << d.what;
        // Even a refused stream may not yield more than the announced size.
        EXPECT_LE(out.size(), d.size) << d.what;
    }
}

TEST(LzmaDecoder, PropertiesByte) {
    LzmaProperties p;
    ASSERT_TRUE(ParseLzmaProperties(93, 1 << 16, p));  // 93 = lc 3, lp 0, pb 2
    EXPECT_EQ(p.lc, 3);
    EXPECT_EQ(p.lp, 0);
    EXPECT_EQ(p.pb, 2);
    EXPECT_EQ(LzmaPropertiesByte(p), 93);
    // The byte is (pb * 5 + lp) * 9 + lc, so 93 is (2 * 5 + 0) * 9 + 3. The largest is (4 * 5 + 4)
    // * 9 + 8 = 224, which makes 225 the first value to refuse.
    EXPECT_FALSE(ParseLzmaProperties(225, 1 << 16, p));
    ASSERT_TRUE(ParseLzmaProperties(224, 1 << 16, p));
    EXPECT_EQ(p.lc + p.lp + p.pb, 8 + 4 + 4);
}

}  // namespace
