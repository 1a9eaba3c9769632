#include "engine/versionorder.h"

#include <cstdint>

namespace {

constexpr std::size_t kEnded = std::string::npos;

bool IsDigit(const std::string& text, std::size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// The number at `at`, and `at` moved to the next one: past a dot that a
// digit follows, else to kEnded. 0 once the numbers have ended.
std::uint64_t NextNumber(const std::string& text, std::size_t& at) {
    if (!IsDigit(text, at)) {
        at = kEnded;
        return 0;
    }
    std::uint64_t n = 0;
    for (; IsDigit(text, at); ++at)
        if (n < (std::uint64_t{1} << 40)) n = n * 10 + static_cast<std::uint64_t>(text[at] - '0');
    at = text[at] == '.' && IsDigit(text, at + 1) ? at + 1 : kEnded;
    return n;
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i != kEnded || j != kEnded) {
        const std::uint64_t p = NextNumber(a, i), q = NextNumber(b, j);
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}
