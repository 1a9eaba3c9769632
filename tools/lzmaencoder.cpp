/*
 * Turns a buffer into a raw LZMA stream, and separately cuts a finished stream into framed blocks.
 * CompressLzma fixes the dictionary size, tries liblzma where it is compiled in, and falls back to
 * the greedy encoder when the library is absent or fails. GreedyEncoder walks the input once,
 * choosing a repeat match, a new match or a literal, and codes each choice through RangeEncoder,
 * which appends to the output. State, last distance and probabilities must change exactly as a
 * decoder changes them, so the order of the coded bits may not be altered.
 */
#include "tools/lzmaencoder.h"

#include <algorithm>
#include <cstring>

#include "payload/kvz.h"

#if SETUP_HAVE_LIBLZMA
#include <lzma.h>
#endif

namespace {

constexpr unsigned kModelBits = 11;
// Probabilities are the chance of a 0 bit in 1/2048ths, so kModelOne / 2 means even odds.
constexpr std::uint32_t kModelOne = 1u << kModelBits;
constexpr unsigned kMoveBits = 5;
constexpr std::uint32_t kTopValue = 1u << 24;
constexpr unsigned kMinMatch = 2;
constexpr unsigned kMaxMatch = 273;

class RangeEncoder {
public:
    explicit RangeEncoder(std::vector<std::uint8_t>& out) : out_(out) {}
    void Bit(std::uint16_t& prob, std::uint32_t bit) {
        // With range_ 0xFFFFFFFF and prob 1024, bound is 0x1FFFFF * 1024 = 0x7FFFFC00: a 0 bit
        // keeps the part below it, a 1 bit the part above.
        const std::uint32_t bound = (range_ >> kModelBits) * prob;
        if (bit == 0) {
            range_ = bound;
            // A 0 bit moves 1024 to 1056, a 1 bit moves it to 992. The shift stops the drift at
            // 2017 and at 31, so neither outcome is ever left with an empty interval.
            prob = static_cast<std::uint16_t>(prob + ((kModelOne - prob) >> kMoveBits));
        } else {
            low_ += bound;
            range_ -= bound;
            prob = static_cast<std::uint16_t>(prob - (prob >> kMoveBits));
        }
        Normalize();
    }
    void Direct(std::uint32_t value, unsigned bits) {
        while (bits-- > 0) {
            range_ >>= 1;
            if ((value >> bits) & 1) low_ += range_;
            Normalize();
        }
    }
    // Codes a symbol from its highest bit, m naming the node reached so far: 5 in 3 bits uses
    // probs[1], probs[3] and probs[6]. Entry 0 stays unused.
    void Tree(std::uint16_t* probs, unsigned bits, std::uint32_t symbol) {
        std::uint32_t m = 1;
        while (bits-- > 0) {
            const std::uint32_t b = (symbol >> bits) & 1;
            Bit(probs[m], b);
            m = (m << 1) | b;
        }
    }
    void ReverseTree(std::uint16_t* probs, unsigned bits, std::uint32_t symbol) {
        std::uint32_t m = 1;
        for (unsigned i = 0; i < bits; ++i) {
            const std::uint32_t b = (symbol >> i) & 1;
            Bit(probs[m], b);
            m = (m << 1) | b;
        }
    }
    // Five shifts push out the cached byte and the four bytes of low_.
    void Flush() {
        for (int i = 0; i < 5; ++i) ShiftLow();
    }

private:
    void Normalize() {
        while (range_ < kTopValue) {
            range_ <<= 8;
            ShiftLow();
        }
    }
    void ShiftLow() {
        // A byte can go out only when no later carry can change it. While the top byte of low_ is
        // 0xFF and no carry has come, the byte is merely counted in cacheSize_. Once that is
        // settled, the cached byte and the waiting 0xFF bytes are written, each plus the carry, so
        // that 12 FF FF becomes 13 00 00.
        if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            std::uint8_t carry = static_cast<std::uint8_t>(low_ >> 32);
            std::uint8_t byte = cache_;
            do {
                out_.push_back(static_cast<std::uint8_t>(byte + carry));
                byte = 0xFF;
            } while (--cacheSize_ != 0);
            cache_ = static_cast<std::uint8_t>(low_ >> 24);
        }
        ++cacheSize_;
        low_ = (low_ & 0x00FFFFFFu) << 8;
    }

    std::vector<std::uint8_t>& out_;
    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFF;
    std::uint8_t cache_ = 0;
    // Starting at 1 with cache_ 0 makes the first byte written the 0 that opens an LZMA stream.
    std::uint64_t cacheSize_ = 1;
};

// Codes lengths 2 to 273 in three classes: 2 to 9 and 10 to 17 with a tree for each posState, 18
// and up with one shared tree of 8 bits. Length 12 is choice 1, choice2 0, then 2 in mid.
struct LengthModel {
    std::uint16_t choice = kModelOne / 2, choice2 = kModelOne / 2;
    std::uint16_t low[16][8], mid[16][8], high[256];
    LengthModel() {
        std::fill(&low[0][0], &low[0][0] + 128, kModelOne / 2);
        std::fill(&mid[0][0], &mid[0][0] + 128, kModelOne / 2);
        std::fill(high, high + 256, kModelOne / 2);
    }
    void Encode(RangeEncoder& rc, std::uint32_t len, std::uint32_t posState) {
        len -= kMinMatch;
        if (len < 8) {
            rc.Bit(choice, 0);
            rc.Tree(low[posState], 3, len);
        } else if (len < 16) {
            rc.Bit(choice, 1);
            rc.Bit(choice2, 0);
            rc.Tree(mid[posState], 3, len - 8);
        } else {
            rc.Bit(choice, 1);
            rc.Bit(choice2, 1);
            rc.Tree(high, 8, len - 16);
        }
    }
};

class GreedyEncoder {
public:
    GreedyEncoder(const std::uint8_t* data, std::size_t size, const LzmaProperties& p,
                  std::vector<std::uint8_t>& out)
        : data_(data),
          size_(size),
          p_(p),
          rc_(out),
          literals_(std::size_t{0x300} << (p.lc + p.lp), kModelOne / 2),
          head_(1u << kHashBits, -1),
          chain_(std::min<std::size_t>(size, kWindow)) {
        for (auto* models : {&isMatch_[0][0], &isRep0Long_[0][0]})
            std::fill(models, models + 12 * 16, kModelOne / 2);
        for (auto* models : {isRep_, isRepG0_, isRepG1_, isRepG2_})
            std::fill(models, models + 12, kModelOne / 2);
        std::fill(&posSlot_[0][0], &posSlot_[0][0] + 4 * 64, kModelOne / 2);
        std::fill(posSpecial_, posSpecial_ + 115, kModelOne / 2);
        std::fill(align_, align_ + 16, kModelOne / 2);
    }

    // Each turn codes one token at pos, updates state_ and inserts the positions covered. isMatch_
    // tells a match from a literal, then isRep_ tells a reuse of rep0_ from a new distance. Empty
    // input gives just the flushed bytes.
    void Run() {
        std::size_t pos = 0;
        while (pos < size_) {
            const std::uint32_t posState = static_cast<std::uint32_t>(pos) & ((1u << p_.pb) - 1);
            std::uint32_t distance = 0;
            const std::uint32_t len = FindMatch(pos, distance);
            // rep0_ is a distance less one, so 0 means the byte just before; the guard keeps the
            // source inside the data.
            const std::uint32_t repLen = pos > rep0_ ? MatchLength(pos, pos - rep0_ - 1) : 0;
            // A repeat needs no distance bits, so it wins even when one byte shorter: repLen 5
            // beats len 6, but not len 7.
            if (repLen >= kMinMatch && repLen + 1 >= len) {
                rc_.Bit(isMatch_[state_][posState], 1);
                rc_.Bit(isRep_[state_], 1);
                rc_.Bit(isRepG0_[state_], 0);
                rc_.Bit(isRep0Long_[state_][posState], 1);
                repLength_.Encode(rc_, repLen, posState);
                state_ = state_ < 7 ? 8 : 11;
                Advance(pos, repLen);
            } else if (len >= 3) {
                rc_.Bit(isMatch_[state_][posState], 1);
                rc_.Bit(isRep_[state_], 0);
                length_.Encode(rc_, len, posState);
                EncodeDistance(distance, len);
                state_ = state_ < 7 ? 7 : 10;
                rep0_ = distance;
                Advance(pos, len);
            } else {
                rc_.Bit(isMatch_[state_][posState], 0);
                EncodeLiteral(pos);
                // States from 7 up mean the last token was a match, and EncodeLiteral relies on
                // this. Literals after state 7 lead to 4, then 1, then 0.
                state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
                Advance(pos, 1);
            }
        }
        rc_.Flush();
    }

private:
    static constexpr unsigned kHashBits = 16;
    static constexpr std::size_t kWindow = 1u << 22;  // the reach of this encoder
    static constexpr int kChainDepth = 24;

    std::uint32_t Hash(std::size_t pos) const {
        const std::uint32_t v = data_[pos] | data_[pos + 1] << 8 | data_[pos + 2] << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    void Insert(std::size_t pos) {
        if (pos + 3 > size_) return;
        const std::uint32_t h = Hash(pos);
        // The slot keeps the previous position with this hash and head_ the newest: together they
        // form a list from new to old.
        chain_[pos % chain_.size()] = head_[h];
        head_[h] = static_cast<std::int64_t>(pos);
    }
    void Advance(std::size_t& pos, std::uint32_t count) {
        while (count-- > 0) Insert(pos++);
    }
    std::uint32_t MatchLength(std::size_t pos, std::size_t from) const {
        const std::size_t most = std::min<std::size_t>(kMaxMatch, size_ - pos);
        std::uint32_t n = 0;
        while (n < most && data_[from + n] == data_[pos + n]) ++n;
        return n;
    }
    // Walks at most kChainDepth earlier positions, newest first, and sets distance (less one) only
    // when something matches. Among equal lengths the nearest wins, as n must exceed best. Hash
    // collisions can return a length under 3, which Run does not take as a new match.
    std::uint32_t FindMatch(std::size_t pos, std::uint32_t& distance) const {
        if (pos + 3 > size_) return 0;
        std::uint32_t best = 0;
        std::int64_t candidate = head_[Hash(pos)];
        for (int depth = 0; depth < kChainDepth && candidate >= 0; ++depth) {
            const auto from = static_cast<std::size_t>(candidate);
            // Beyond this reach the slot of `from` may already hold a newer position.
            if (pos - from >= chain_.size()) break;
            const std::uint32_t n = MatchLength(pos, from);
            if (n > best) {
                best = n;
                distance = static_cast<std::uint32_t>(pos - from - 1);
                if (n == kMaxMatch) break;
            }
            candidate = chain_[from % chain_.size()];
            if (candidate >= static_cast<std::int64_t>(from)) break;
        }
        return best;
    }
    void EncodeLiteral(std::size_t pos) {
        // The table is picked by the position's low lp bits and the previous byte's top lc bits:
        // with lc 3 and lp 0, a previous byte of 0x61 picks table 3.
        const std::uint32_t previous = pos > 0 ? data_[pos - 1] : 0;
        std::uint16_t* probs =
            literals_.data() +
            0x300 * (((static_cast<std::uint32_t>(pos) & ((1u << p_.lp) - 1)) << p_.lc) +
                     (previous >> (8 - p_.lc)));
        std::uint32_t symbol = data_[pos] | 0x100;
        if (state_ >= 7) {
            // Right after a match, the byte at the last distance guides the coding: its bits pick
            // one of two further tables until one differs from the literal's, then the plain table
            // takes over.
            std::uint32_t match = data_[pos - rep0_ - 1];
            std::uint32_t m = 1;
            bool same = true;
            for (int i = 7; i >= 0; --i) {
                const std::uint32_t b = (symbol >> i) & 1;
                if (same) {
                    const std::uint32_t matchBit = (match >> i) & 1;
                    rc_.Bit(probs[((1 + matchBit) << 8) + m], b);
                    same = matchBit == b;
                } else {
                    rc_.Bit(probs[m], b);
                }
                m = (m << 1) | b;
            }
            return;
        }
        rc_.Tree(probs, 8, data_[pos]);
    }
    // `distance` is the real distance less one. The slot holds its highest bit's place and the bit
    // below: 200 has top 7 and next bit 1, so slot 15, base 192 and a rest of 8 in 6 bits.
    void EncodeDistance(std::uint32_t distance, std::uint32_t len) {
        const std::uint32_t lenState = std::min<std::uint32_t>(len - kMinMatch, 3);
        std::uint32_t slot = distance;
        if (distance >= 4) {
            unsigned top = 31;
            while ((distance >> top) == 0) --top;
            slot = 2 * top + ((distance >> (top - 1)) & 1);
        }
        rc_.Tree(posSlot_[lenState], 6, slot);
        if (slot < 4) return;
        const unsigned directBits = (slot >> 1) - 1;
        const std::uint32_t base = (2 | (slot & 1)) << directBits;
        const std::uint32_t reduced = distance - base;
        if (slot < 14) {
            rc_.ReverseTree(posSpecial_ + base - slot, directBits, reduced);
        } else {
            rc_.Direct(reduced >> 4, directBits - 4);
            rc_.ReverseTree(align_, 4, reduced & 15);
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    LzmaProperties p_;
    RangeEncoder rc_;
    std::vector<std::uint16_t> literals_;
    std::vector<std::int64_t> head_;
    std::vector<std::int64_t> chain_;
    std::uint16_t isMatch_[12][16], isRep_[12], isRepG0_[12], isRepG1_[12], isRepG2_[12];
    std::uint16_t isRep0Long_[12][16], posSlot_[4][64], posSpecial_[115], align_[16];
    LengthModel length_, repLength_;
    std::uint32_t state_ = 0, rep0_ = 0;
};

}  // namespace

void EncodeStreamBlocks(std::vector<std::uint8_t>& out, const std::uint8_t* data,
                        std::size_t length, const ChainOptions& options) {
    std::size_t at = 0;
    // Runs at least once, so empty data still give one block, marked last, with BitCount 0.
    do {
        const std::size_t n = std::min<std::size_t>(kMaxStoredLength, length - at);
        TBlockHeader header{};
        header.CheckByte = kBlockCheckByte;
        header.Compressed = kCompressedLzma;
        header.BitCount = static_cast<std::uint32_t>(n * 8);
        header.LastBlock = at + n == length ? 1 : 0;
        const auto stored = static_cast<std::size_t>(StoredLength(header.BitCount));
        const std::size_t start = out.size();
        out.resize(start + kBlockHeaderSize + stored, 0);
        std::memcpy(out.data() + start, &header, kBlockHeaderSize);
        std::memcpy(out.data() + start + kBlockHeaderSize, data + at, n);
        // The header stays plain; the padding is enciphered with the data.
        if (options.cipher != nullptr)
            EncipherChained(*options.cipher, out.data() + start + kBlockHeaderSize, stored,
                            options.chainSeed);
        at += n;
    } while (at < length);
}
std::uint32_t LzmaDictionaryFor(std::uint64_t size) {
    constexpr std::uint64_t kLeast = 4096, kMost = 64u << 20;
    return static_cast<std::uint32_t>(std::clamp(size, kLeast, kMost));
}

std::vector<std::uint8_t> EncodeLzmaGreedy(const std::uint8_t* data, std::size_t size,
                                           const LzmaProperties& properties) {
    std::vector<std::uint8_t> out;
    GreedyEncoder(data, size, properties, out).Run();
    return out;
}

bool LzmaFromLibrary() { return SETUP_HAVE_LIBLZMA != 0; }

LzmaStream CompressLzma(const std::uint8_t* data, std::size_t size) {
    LzmaStream stream;
    stream.properties.dictionarySize = LzmaDictionaryFor(size);
#if SETUP_HAVE_LIBLZMA
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME);
    options.dict_size = stream.properties.dictionarySize;
    options.nice_len = 273;
    options.lc = stream.properties.lc;
    options.lp = stream.properties.lp;
    options.pb = stream.properties.pb;
    // With no flags and the size given, the library writes no end marker, just as the greedy
    // encoder writes none.
    options.ext_flags = 0;
    options.ext_size_low = static_cast<std::uint32_t>(size);
    options.ext_size_high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream coder = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&coder, filters) == LZMA_OK) {
        stream.bytes.resize(size + size / 8 + 4096);
        coder.next_in = data;
        coder.avail_in = size;
        coder.next_out = stream.bytes.data();
        coder.avail_out = stream.bytes.size();
        lzma_ret ret;
        // LZMA_OK here means the output is full: the buffer doubles, and next_out is set anew
        // since the resize may have moved it.
        while ((ret = lzma_code(&coder, LZMA_FINISH)) == LZMA_OK) {
            const std::size_t done = stream.bytes.size();
            stream.bytes.resize(done * 2);
            coder.next_out = stream.bytes.data() + done;
            coder.avail_out = stream.bytes.size() - done;
        }
        const bool ok = ret == LZMA_STREAM_END;
        stream.bytes.resize(static_cast<std::size_t>(coder.total_out));
        lzma_end(&coder);
        if (ok) return stream;
    }
    lzma_end(&coder);
#endif
    stream.bytes = EncodeLzmaGreedy(data, size, stream.properties);
    return stream;
}
