/*
 * Computes pi in fixed point and turns a password into cipher tables with it. PiFractionWords
 * works the digits out on first use and keeps them; MakeDecipherState copies them into P and S,
 * mixes in the password and then replaces every entry with the output of a chained encipherment.
 * The order of those steps decides the tables, so any change to it gives tables that no longer
 * open existing archives.
 */
#include "tools/keyschedule.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One word for each of the 18 P entries, then four S-boxes of 256: 1,042 in all.
constexpr std::size_t kPiWords = 18 + 4 * 256;

// pi = 16 atan(1/5) - 4 atan(1/239) (Machin) in fixed point: word 0 holds the
// integer part, words 1.. the fraction, most significant first. Three guard
// words absorb the truncation of the ~9,300 series terms.
class Fixed {
public:
    static constexpr std::size_t kWords = 1 + kPiWords + 3;

    void SetInteger(std::uint32_t v) {
        w_.fill(0);
        w_[0] = v;
    }
    bool IsZero() const {
        for (std::uint32_t v : w_)
            if (v) return false;
        return true;
    }
    // Long division from the most significant word down. The remainder stays below d, so each
    // quotient fits 32 bits; the last remainder is dropped. d must not be 0.
    void Divide(std::uint32_t d) {
        std::uint64_t rem = 0;
        for (std::uint32_t& v : w_) {
            const std::uint64_t cur = rem << 32 | v;
            v = static_cast<std::uint32_t>(cur / d);
            rem = cur % d;
        }
    }
    // Runs from the least significant word up, as carries travel that way; a carry out of word 0
    // is lost.
    void Multiply(std::uint32_t m) {
        std::uint64_t carry = 0;
        for (std::size_t i = kWords; i-- > 0;) {
            const std::uint64_t cur = std::uint64_t{w_[i]} * m + carry;
            w_[i] = static_cast<std::uint32_t>(cur);
            carry = cur >> 32;
        }
    }
    void Add(const Fixed& o) {
        std::uint64_t carry = 0;
        for (std::size_t i = kWords; i-- > 0;) {
            const std::uint64_t cur = std::uint64_t{w_[i]} + o.w_[i] + carry;
            w_[i] = static_cast<std::uint32_t>(cur);
            carry = cur >> 32;
        }
    }
    void Subtract(const Fixed& o) {
        std::uint64_t borrow = 0;
        for (std::size_t i = kWords; i-- > 0;) {
            const std::uint64_t cur = std::uint64_t{w_[i]} - o.w_[i] - borrow;
            w_[i] = static_cast<std::uint32_t>(cur);
            // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 leaves 0xFFFFFFFF in
            // the word and borrows 1 from the next.
            borrow = (cur >> 32) & 1;
        }
    }
    std::uint32_t operator[](std::size_t i) const { return w_[i]; }

private:
    // Not initialised by a plain declaration: SetInteger or an assignment must come before any
    // arithmetic.
    std::array<std::uint32_t, kWords> w_;
};

// atan(1/k) = 1/k - 1/(3k^3) + 1/(5k^5) - ...
void ArcTanInverse(std::uint32_t k, Fixed& sum) {
    Fixed power, term;
    power.SetInteger(1);
    power.Divide(k);
    sum = power;
    for (std::uint32_t j = 1;; ++j) {
        power.Divide(k * k);
        // Each division truncates, so the power reaches zero in the end and stops the series.
        if (power.IsZero()) break;
        term = power;
        term.Divide(2 * j + 1);
        if (j % 2)
            sum.Subtract(term);
        else
            sum.Add(term);
    }
}

std::vector<std::uint32_t> ComputePiWords() {
    auto a = std::make_unique<Fixed>(), b = std::make_unique<Fixed>();
    ArcTanInverse(5, *a);
    ArcTanInverse(239, *b);
    a->Multiply(16);
    b->Multiply(4);
    a->Subtract(*b);
    std::vector<std::uint32_t> words(kPiWords);
    // Skips word 0, the integer part 3, so the first word is 0x243F6A88.
    for (std::size_t i = 0; i < kPiWords; ++i) words[i] = (*a)[1 + i];
    return words;
}

}  // namespace

const std::uint32_t* PiFractionWords() {
    // Initialised once, even with several threads calling, and kept until the program ends, so the
    // pointer stays valid.
    static const std::vector<std::uint32_t> words = ComputePiWords();
    return words.data();
}

DecipherState MakeDecipherState(std::string_view password) {
    const std::uint32_t* pi = PiFractionWords();
    DecipherState s;
    std::memcpy(s.P, pi, sizeof s.P);
    std::memcpy(s.S, pi + 18, sizeof s.S);

    // An empty password skips the mixing, which would otherwise take a remainder by zero; the
    // tables then come from pi alone.
    if (!password.empty()) {
        std::size_t j = 0;
        for (std::uint32_t& p : s.P) {
            std::uint32_t data = 0;
            for (int k = 0; k < 4; ++k) {
                // The password repeats as a ring of bytes: "abc" gives 0x61626361, then
                // 0x62636162. The cast stops characters above 0x7F from being sign-extended over
                // the earlier bytes.
                data = data << 8 | static_cast<std::uint8_t>(password[j]);
                j = (j + 1) % password.size();
            }
            p ^= data;
        }
    }

    // L and R are never reset: each result is the next input, through the box loop too, and each
    // call already works with the entries replaced so far.
    std::uint32_t L = 0, R = 0;
    for (int i = 0; i < 18; i += 2) {
        EncipherBlock(s, L, R);
        s.P[i] = L;
        s.P[i + 1] = R;
    }
    for (auto& box : s.S) {
        for (int i = 0; i < 256; i += 2) {
            EncipherBlock(s, L, R);
            box[i] = L;
            box[i + 1] = R;
        }
    }
    return s;
}
