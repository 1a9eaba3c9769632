#include "payload/keyschedule.h"

#include <cstring>

namespace {

constexpr std::size_t kPiWords = 18 + 4 * 256;

// Fixed point: word 0 holds the integer part, words 1.. the fraction, most
// significant first. Two guard words absorb the truncation of the ~9,300
// series terms (at most one unit of the last word each).
constexpr std::size_t kWords = 1 + kPiWords + 2;

// sum +/-= factor * atan(1/k) by Euler's series
//   atan(1/k) = t(0) + t(1) + ...,  t(0) = k / (k^2 + 1),
//   t(n) = t(n - 1) * 2n / ((2n + 1)(k^2 + 1)),
// whose terms are all positive and cost one long division each. The pi
// digits are computed rather than stored: 4 KB of table would cost the
// program image more than this code does.
void AddArcTan(std::uint32_t* sum, std::uint32_t* t, std::uint32_t k, std::uint32_t factor,
               bool subtract) {
    std::memset(t, 0, kWords * sizeof *t);
    t[0] = factor * k;
    const std::uint32_t k2 = k * k + 1;
    std::size_t first = 0;  // t's words before this one are zero
    for (std::uint32_t n = 0;; ++n) {
        if (n > 0) {
            std::uint32_t carry = 0;
            for (std::size_t i = kWords; i-- > first;) {
                const std::uint64_t cur = std::uint64_t{t[i]} * (2 * n) + carry;
                t[i] = static_cast<std::uint32_t>(cur);
                carry = static_cast<std::uint32_t>(cur >> 32);
            }
            if (carry != 0) t[--first] = carry;  // t < 1 here, so first > 0
        }
        const std::uint32_t divisor = n == 0 ? k2 : (2 * n + 1) * k2;
        std::uint64_t rest = 0;
        for (std::size_t i = first; i < kWords; ++i) {
            const std::uint64_t cur = rest << 32 | t[i];
            const std::uint64_t quotient = cur / divisor;
            t[i] = static_cast<std::uint32_t>(quotient);
            rest = cur - quotient * divisor;
        }
        while (first < kWords && t[first] == 0) ++first;
        if (first == kWords) return;
        std::uint32_t carry = 0;  // or borrow
        for (std::size_t i = kWords; i-- > 0 && (i >= first || carry != 0);) {
            const std::uint64_t cur = subtract ? std::uint64_t{sum[i]} - t[i] - carry
                                               : std::uint64_t{sum[i]} + t[i] + carry;
            sum[i] = static_cast<std::uint32_t>(cur);
            carry = static_cast<std::uint32_t>(cur >> 32) & 1;
        }
    }
}

std::uint32_t g_pi[kPiWords];
bool g_piComputed = false;

}  // namespace

// Computed at the first call. Not guarded against two threads: each program
// makes its tables on one thread (and a guarded static would bring the C++
// runtime's locking and exception code into the program image).
const std::uint32_t* PiFractionWords() {
    if (!g_piComputed) {
        // pi = 16 atan(1/5) - 4 atan(1/239) (Machin).
        std::uint32_t sum[kWords] = {}, term[kWords];
        AddArcTan(sum, term, 5, 16, false);
        AddArcTan(sum, term, 239, 4, true);
        std::memcpy(g_pi, sum + 1, sizeof g_pi);
        g_piComputed = true;
    }
    return g_pi;
}

DecipherState MakeDecipherState(std::string_view password) {
    const std::uint32_t* pi = PiFractionWords();
    DecipherState s;
    std::memcpy(s.P, pi, sizeof s.P);
    std::memcpy(s.S, pi + 18, sizeof s.S);

    if (!password.empty()) {
        std::size_t j = 0;
        for (std::uint32_t& p : s.P) {
            std::uint32_t data = 0;
            for (int k = 0; k < 4; ++k) {
                data = data << 8 | static_cast<std::uint8_t>(password[j]);
                j = (j + 1) % password.size();
            }
            p ^= data;
        }
    }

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
