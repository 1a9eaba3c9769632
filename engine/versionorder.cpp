#include "engine/versionorder.h"

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint64_t> LeadingNumbers(const std::string& text) {
    std::vector<std::uint64_t> numbers;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        std::uint64_t n = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (n < (std::uint64_t{1} << 40))
                n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
        numbers.push_back(n);
        // A dot goes on to the next number only when one follows it.
        if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9')
            ++i;
        else
            break;
    }
    return numbers;
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
    const std::vector<std::uint64_t> x = LeadingNumbers(a), y = LeadingNumbers(b);
    for (std::size_t i = 0; i < x.size() || i < y.size(); ++i) {
        const std::uint64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}
