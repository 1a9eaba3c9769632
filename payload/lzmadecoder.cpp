#include "payload/lzmadecoder.h"

#include <new>

namespace {

constexpr unsigned kModelBits = 11;
constexpr std::uint32_t kModelOne = 1u << kModelBits;  // probabilities are n / 2048
constexpr unsigned kMoveBits = 5;
constexpr std::uint32_t kTopValue = 1u << 24;
constexpr unsigned kStates = 12;
constexpr unsigned kPosStatesMax = 16;
constexpr unsigned kEndPosModelIndex = 14;
constexpr unsigned kFullDistances = 128;
constexpr std::uint32_t kEndMarker = 0xFFFFFFFF;

struct LengthModel {
    std::uint16_t choice, choice2;
    std::uint16_t low[kPosStatesMax][8], mid[kPosStatesMax][8], high[256];
};

template <class T>
void ResetModels(T& models) {
    auto* p = reinterpret_cast<std::uint16_t*>(&models);
    for (std::size_t i = 0; i < sizeof models / 2; ++i) p[i] = kModelOne / 2;
}

}  // namespace

struct LzmaDecoder::Tables {
    std::uint16_t isMatch[kStates][kPosStatesMax];
    std::uint16_t isRep[kStates], isRepG0[kStates], isRepG1[kStates], isRepG2[kStates];
    std::uint16_t isRep0Long[kStates][kPosStatesMax];
    std::uint16_t posSlot[4][64];
    std::uint16_t posSpecial[1 + kFullDistances - kEndPosModelIndex];
    std::uint16_t align[16];
    LengthModel length, repLength;
};

LzmaDecoder::LzmaDecoder() = default;
LzmaDecoder::~LzmaDecoder() = default;

bool ParseLzmaProperties(std::uint8_t byte, std::uint32_t dictionarySize, LzmaProperties& out) {
    if (byte >= 9 * 5 * 5) return false;
    out.lc = static_cast<std::uint8_t>(byte % 9);
    out.lp = static_cast<std::uint8_t>(byte / 9 % 5);
    out.pb = static_cast<std::uint8_t>(byte / 45);
    out.dictionarySize = dictionarySize;
    return true;
}

std::uint8_t LzmaPropertiesByte(const LzmaProperties& p) {
    return static_cast<std::uint8_t>((p.pb * 5 + p.lp) * 9 + p.lc);
}

LzmaDecoder::Span LzmaDecoder::Refill() {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    if (!input_->Next(data, length) || length == 0) {
        failed_ = true;
        return {nullptr, nullptr};
    }
    return {data, data + length};
}

bool LzmaDecoder::Start(const LzmaProperties& properties, std::uint8_t* window,
                        std::uint32_t windowSize, std::uint64_t outputSize, LzmaInput& input) {
    if (properties.lc + properties.lp > 12 || properties.pb > 4 || windowSize == 0) return false;
    if (!tables_) tables_.reset(new (std::nothrow) Tables);
    const std::size_t literalCount = std::size_t{0x300} << (properties.lc + properties.lp);
    if (!literals_ || properties.lc + properties.lp != properties_.lc + properties_.lp)
        literals_.reset(new (std::nothrow) std::uint16_t[literalCount]);
    if (!tables_ || !literals_) return false;
    ResetModels(*tables_);
    for (std::size_t i = 0; i < literalCount; ++i) literals_[i] = kModelOne / 2;
    properties_ = properties;
    input_ = &input;
    window_ = window;
    windowSize_ = windowSize;
    pos_ = 0;
    remaining_ = outputSize;
    processed_ = 0;
    state_ = 0;
    rep_[0] = rep_[1] = rep_[2] = rep_[3] = 0;
    pendingLength_ = 0;
    failed_ = damaged_ = false;
    next_ = end_ = nullptr;
    // The coder begins with a zero byte and four bytes of its code.
    range_ = 0xFFFFFFFF;
    code_ = 0;
    for (int i = 0; i < 5; ++i) {
        if (next_ == end_) {
            const Span span = Refill();
            if (failed_) return false;
            next_ = span.next;
            end_ = span.end;
        }
        const std::uint8_t byte = *next_++;
        if (i == 0 && byte != 0) return false;
        code_ = (code_ << 8) | byte;
    }
    return code_ != range_;
}

// The hot path. What holds on entry, so the loop needs no further checks:
//  - window_ has windowSize_ bytes; pos_ <= limit <= windowSize_;
//  - every distance a match uses was checked against the bytes the window
//    holds (processed_ up to windowSize_) before it is copied, so
//    (pos - distance - 1) wrapped into the window reads decoded bytes only;
//  - remaining_ counts the bytes the stream still owes: no symbol writes
//    past it (a match longer than that is damage), so pos_ never passes
//    limit either;
//  - next_ <= end_; a byte is taken only after the comparison, and an
//    exhausted input gives zeros with failed_ set, which ends the call as
//    damaged at the next symbol boundary;
//  - the coder's state and the models live in locals for the loop, written
//    back before it returns.
LzmaStatus LzmaDecoder::Decode(std::uint32_t limit) {
    if (damaged_) return LzmaStatus::Damaged;
    if (pos_ == windowSize_) pos_ = 0;
    if (limit > windowSize_) limit = windowSize_;

    Tables& t = *tables_;
    std::uint16_t* const literals = literals_.get();
    std::uint8_t* const window = window_;
    const std::uint32_t windowSize = windowSize_;
    const unsigned lc = properties_.lc;
    const std::uint32_t lpMask = (1u << properties_.lp) - 1;
    const std::uint32_t pbMask = (1u << properties_.pb) - 1;

    std::uint32_t range = range_, code = code_;
    const std::uint8_t* next = next_;
    const std::uint8_t* end = end_;
    std::uint32_t pos = pos_;
    std::uint32_t state = state_;
    std::uint32_t rep0 = rep_[0], rep1 = rep_[1], rep2 = rep_[2], rep3 = rep_[3];
    std::uint64_t processed = processed_;
    std::uint64_t remaining = remaining_;
    bool damaged = false;

    const auto normalize = [&] {
        if (range < kTopValue) {
            range <<= 8;
            if (next == end) {
                const Span span = Refill();
                next = span.next;
                end = span.end;
                if (next == end) {
                    code <<= 8;
                    return;
                }
            }
            code = (code << 8) | *next++;
        }
    };
    const auto bit = [&](std::uint16_t& prob) -> std::uint32_t {
        normalize();
        const std::uint32_t bound = (range >> kModelBits) * prob;
        if (code < bound) {
            range = bound;
            prob = static_cast<std::uint16_t>(prob + ((kModelOne - prob) >> kMoveBits));
            return 0;
        }
        range -= bound;
        code -= bound;
        prob = static_cast<std::uint16_t>(prob - (prob >> kMoveBits));
        return 1;
    };
    const auto tree = [&](std::uint16_t* probs, unsigned bits) -> std::uint32_t {
        std::uint32_t m = 1;
        for (unsigned i = 0; i < bits; ++i) m = (m << 1) + bit(probs[m]);
        return m - (1u << bits);
    };
    const auto reverseTree = [&](std::uint16_t* probs, unsigned bits) -> std::uint32_t {
        std::uint32_t m = 1, symbol = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const std::uint32_t b = bit(probs[m]);
            m = (m << 1) + b;
            symbol |= b << i;
        }
        return symbol;
    };
    const auto length = [&](LengthModel& model, std::uint32_t posState) -> std::uint32_t {
        if (bit(model.choice) == 0) return tree(model.low[posState], 3);
        if (bit(model.choice2) == 0) return 8 + tree(model.mid[posState], 3);
        return 16 + tree(model.high, 8);
    };
    const auto distance = [&](std::uint32_t len) -> std::uint32_t {
        const std::uint32_t slot = tree(t.posSlot[len < 3 ? len : 3], 6);
        if (slot < 4) return slot;
        const unsigned directBits = (slot >> 1) - 1;
        std::uint32_t dist = (2 | (slot & 1)) << directBits;
        if (slot < kEndPosModelIndex)
            return dist + reverseTree(t.posSpecial + dist - slot, directBits);
        std::uint32_t direct = 0;
        for (unsigned i = directBits - 4; i > 0; --i) {
            normalize();
            range >>= 1;
            code -= range;
            // All ones when code went below zero (the bit is 0): give it back.
            const std::uint32_t back = 0 - (code >> 31);
            code += range & back;
            direct = (direct << 1) + (back + 1);
        }
        return dist + (direct << 4) + reverseTree(t.align, 4);
    };
    // Copies a match of `len` bytes from `rep0 + 1` back, up to `limit`;
    // what the limit cuts off waits in pendingLength_.
    std::uint32_t pending = pendingLength_;
    const auto copy = [&](std::uint32_t len) {
        std::uint32_t from = pos >= rep0 + 1 ? pos - rep0 - 1 : pos + windowSize - rep0 - 1;
        std::uint32_t n = limit - pos < len ? limit - pos : len;
        pending = len - n;
        processed += n;
        remaining -= n;
        if (from + n <= windowSize) {
            // The source does not wrap (it may overlap what is written).
            for (std::uint32_t i = 0; i < n; ++i) window[pos + i] = window[from + i];
            pos += n;
            return;
        }
        while (n-- > 0) {
            window[pos++] = window[from++];
            if (from == windowSize) from = 0;
        }
    };

    if (pending > 0) copy(pending);
    while (pos < limit && remaining > 0) {
        if (failed_) {
            damaged = true;
            break;
        }
        const std::uint32_t posState = static_cast<std::uint32_t>(processed) & pbMask;
        if (bit(t.isMatch[state][posState]) == 0) {
            const std::uint32_t previous =
                processed == 0 ? 0 : window[pos == 0 ? windowSize - 1 : pos - 1];
            std::uint16_t* probs =
                literals + 0x300 * (((static_cast<std::uint32_t>(processed) & lpMask) << lc) +
                                    (previous >> (8 - lc)));
            std::uint32_t symbol = 1;
            if (state >= 7) {
                // After a match: the byte at rep0 steers the first bits.
                std::uint32_t match =
                    window[pos >= rep0 + 1 ? pos - rep0 - 1 : pos + windowSize - rep0 - 1];
                do {
                    const std::uint32_t matchBit = (match >> 7) & 1;
                    match <<= 1;
                    const std::uint32_t b = bit(probs[((1 + matchBit) << 8) + symbol]);
                    symbol = (symbol << 1) | b;
                    if (matchBit != b) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) symbol = (symbol << 1) | bit(probs[symbol]);
            window[pos++] = static_cast<std::uint8_t>(symbol);
            ++processed;
            --remaining;
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        std::uint32_t len;
        if (bit(t.isRep[state]) != 0) {
            if (processed == 0) {
                damaged = true;
                break;
            }
            if (bit(t.isRepG0[state]) == 0) {
                if (bit(t.isRep0Long[state][posState]) == 0) {
                    // One byte from rep0.
                    state = state < 7 ? 9 : 11;
                    window[pos] =
                        window[pos >= rep0 + 1 ? pos - rep0 - 1 : pos + windowSize - rep0 - 1];
                    ++pos;
                    ++processed;
                    --remaining;
                    continue;
                }
            } else {
                std::uint32_t dist;
                if (bit(t.isRepG1[state]) == 0) {
                    dist = rep1;
                } else {
                    if (bit(t.isRepG2[state]) == 0) {
                        dist = rep2;
                    } else {
                        dist = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = dist;
            }
            len = length(t.repLength, posState);
            state = state < 7 ? 8 : 11;
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            len = length(t.length, posState);
            state = state < 7 ? 7 : 10;
            rep0 = distance(len);
            if (rep0 == kEndMarker) {
                damaged = true;  // a marker before the stream's size is reached
                break;
            }
        }
        len += 2;
        const std::uint64_t held = processed < windowSize ? processed : windowSize;
        if (rep0 >= held || len > remaining) {
            damaged = true;
            break;
        }
        copy(len);
    }

    LzmaStatus status = LzmaStatus::More;
    if (!damaged && failed_) damaged = true;
    if (!damaged && remaining == 0 && pending == 0) {
        normalize();
        // The coder ends with a zero code, or with an end marker and then one.
        if (code != 0) {
            const std::uint32_t posState = static_cast<std::uint32_t>(processed) & pbMask;
            if (bit(t.isMatch[state][posState]) == 1 && bit(t.isRep[state]) == 0) {
                const std::uint32_t len = length(t.length, posState);
                if (distance(len) == kEndMarker)
                    normalize();
                else
                    damaged = true;
            } else {
                damaged = true;
            }
        }
        if (!damaged && (code != 0 || failed_)) damaged = true;
        if (!damaged) status = LzmaStatus::Finished;
    }
    if (damaged) {
        damaged_ = true;
        status = LzmaStatus::Damaged;
    }

    range_ = range;
    code_ = code;
    next_ = next;
    end_ = end;
    pos_ = pos;
    state_ = state;
    rep_[0] = rep0;
    rep_[1] = rep1;
    rep_[2] = rep2;
    rep_[3] = rep3;
    processed_ = processed;
    remaining_ = remaining;
    pendingLength_ = pending;
    return status;
}
