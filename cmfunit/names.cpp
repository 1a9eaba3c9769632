// The reserved-device test, a pure text rule so it behaves the same everywhere.
#include "cmfunit/names.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

// Folds a to z only, as the rule asks; other bytes (code-page letters) stay.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

constexpr std::array<std::string_view, 14> kWholeNames = {"COM1", "COM2", "COM3", "COM4", "LPT1",
                                                          "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",
                                                          "LPT7", "LPT8", "LPT9", "AUX"};

}  // namespace

bool IsDeviceName(const std::string& name) {
    const std::string_view s = name;
    if (s.size() < 3) return false;
    for (const std::string_view whole : kWholeNames) {
        if (SameLetters(s, whole)) return true;
    }
    if (s.size() >= 5) {
        const char c = s.back();
        const std::string_view before = s.substr(s.size() - 5, 4);
        if (SameLetters(before, "\\COM") && c >= '1' && c <= '4') return true;
        if (SameLetters(before, "\\LPT") && c >= '1' && c <= '9') return true;
    }
    return s.size() >= 4 && SameLetters(s.substr(s.size() - 4), "\\AUX");
}
