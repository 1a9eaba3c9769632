#include "tools/packer.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

constexpr int kLiteralBits = 9;
constexpr int kCopyBits = 19;
constexpr std::uint32_t kMinCopy = 3;
constexpr std::uint32_t kMaxCopy = 66;
constexpr std::uint32_t kWindow = 4096;
constexpr std::int32_t kNone = -1;
constexpr int kHashBits = 14;  // four buckets per window position

inline std::uint32_t Hash3(const std::uint8_t* p) {
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
}

// How far a and b agree, knowing they agree on `len` bytes, up to `limit`.
// Both are readable up to b + limit (a lies before b).
inline std::uint32_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t len,
                                 std::uint32_t limit) {
    while (len + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return len + static_cast<std::uint32_t>(std::countr_zero(x ^ y)) / 8;
            else
                return len + static_cast<std::uint32_t>(std::countl_zero(x ^ y)) / 8;
        }
        len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// Longest earlier match (capped at 66 bytes, at most 4,096 back) at every
// position, exactly: one binary tree of earlier positions per 3-byte hash,
// ordered by the bytes that follow them. The new position becomes the root
// and the old tree is split below it, so every node is newer than the nodes
// under it; the walk stops at the first node outside the window, since
// everything under it is older still. The longest match is the query's
// neighbour in sorted order, and both neighbours lie on the walk.
class MatchFinder {
public:
    // The tables are the caller's, kept from block to block to spare the
    // allocations; only the bucket heads need clearing.
    struct Tables {
        std::vector<std::int32_t> head, smaller, larger;
    };

    MatchFinder(const std::uint8_t* data, std::size_t length, Tables& tables)
        : data_(data),
          length_(length),
          head_(tables.head),
          smaller_(tables.smaller),
          larger_(tables.larger) {
        head_.assign(std::size_t{1} << kHashBits, kNone);
        if (smaller_.size() < length) {
            smaller_.resize(length);
            larger_.resize(length);
        }
    }

    // Inserts position i and returns its longest match length (0 when under
    // 3); the match's distance in `distance`. Positions go in ascending order.
    std::uint32_t Insert(std::size_t i, std::uint32_t& distance) {
        const std::uint32_t limit =
            static_cast<std::uint32_t>(std::min<std::size_t>(kMaxCopy, length_ - i));
        if (limit < kMinCopy) return 0;  // too near the end to start a copy

        const std::uint8_t* cur = data_ + i;
        std::int32_t& head = head_[Hash3(cur)];
        std::int32_t cand = head;
        head = static_cast<std::int32_t>(i);

        // Where the next node smaller / larger than the query is hung, and
        // how many bytes the query is known to share with everything on each side.
        std::int32_t* smallerLink = &smaller_[i];
        std::int32_t* largerLink = &larger_[i];
        std::uint32_t smallerLen = 0, largerLen = 0;
        std::uint32_t best = 0;

        while (cand != kNone && i - static_cast<std::size_t>(cand) <= kWindow) {
            const std::uint8_t* match = data_ + cand;
            const std::uint32_t len =
                MatchLength(match, cur, std::min(smallerLen, largerLen), limit);
            if (len > best) {
                best = len;
                distance = static_cast<std::uint32_t>(i - static_cast<std::size_t>(cand));
            }
            if (len == limit) {
                // Equal as far as any later query will look: the new position
                // takes the old one's place and children.
                *smallerLink = smaller_[static_cast<std::size_t>(cand)];
                *largerLink = larger_[static_cast<std::size_t>(cand)];
                return best >= kMinCopy ? best : 0;
            }
            if (match[len] < cur[len]) {
                *smallerLink = cand;
                smallerLink = &larger_[static_cast<std::size_t>(cand)];
                cand = *smallerLink;
                smallerLen = len;
            } else {
                *largerLink = cand;
                largerLink = &smaller_[static_cast<std::size_t>(cand)];
                cand = *largerLink;
                largerLen = len;
            }
        }
        *smallerLink = kNone;
        *largerLink = kNone;
        return best >= kMinCopy ? best : 0;
    }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    std::vector<std::int32_t>& head_;
    std::vector<std::int32_t>& smaller_;  // per position: subtree of smaller suffixes
    std::vector<std::int32_t>& larger_;
};

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void Put(std::uint32_t value, int bits) {
        acc_ = acc_ << bits | value;
        pending_ += bits;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(acc_ >> pending_));
        }
        count_ += static_cast<std::uint32_t>(bits);
    }
    // Flushes the last bits and zero-pads to whole 8-byte units.
    void Finish() {
        if (pending_) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - pending_)));
        pending_ = 0;
        out_.resize((out_.size() + 7) / 8 * 8, 0);
    }
    std::uint32_t Count() const { return count_; }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0;
    int pending_ = 0;
    std::uint32_t count_ = 0;
};

}  // namespace

PackedBlock PackBlock(const std::uint8_t* input, std::size_t length) {
    // Each copy costs 19 bits whatever its length, each literal 9, so the
    // smallest stream is a shortest path over positions. The cheapest cost
    // from a position never grows when the position moves right (a copy can be
    // shortened from the front, a 3-byte copy replaced by two literals), so of
    // all copy lengths at a position the longest is always as good as any.
    thread_local MatchFinder::Tables tables;
    std::vector<std::uint32_t> longest(length), distance(length);
    {
        MatchFinder finder(input, length, tables);
        for (std::size_t i = 0; i < length; ++i) {
            std::uint32_t d = 0;
            longest[i] = finder.Insert(i, d);
            distance[i] = d;
        }
    }

    std::vector<std::uint32_t> cost(length + 1);
    cost[length] = 0;
    for (std::size_t i = length; i-- > 0;) {
        cost[i] = cost[i + 1] + kLiteralBits;
        // Ties go to the copy: fewer tokens decode faster.
        if (longest[i] && cost[i + longest[i]] + kCopyBits <= cost[i])
            cost[i] = cost[i + longest[i]] + kCopyBits;
        else
            longest[i] = 0;
    }

    PackedBlock packed;
    packed.data.reserve(cost[0] / 8 + 8);
    BitWriter bits(packed.data);
    for (std::size_t i = 0; i < length;) {
        if (longest[i]) {
            bits.Put(0, 1);
            bits.Put(distance[i] - 1, 12);
            bits.Put(longest[i] - kMinCopy, 6);
            i += longest[i];
        } else {
            bits.Put(1u << 8 | input[i], 9);
            ++i;
        }
    }
    packed.bitCount = bits.Count();
    assert(packed.bitCount == cost[0]);
    bits.Finish();
    return packed;
}
