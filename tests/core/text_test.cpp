// Path and text helpers: the edge cases every path builder leans on.
#include "cmfunit/text.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

struct Unary {
    std::string in;
    std::string out;
};

// Only the last character decides. An empty path stays empty rather than becoming the root, and a
// slash is no separator: "a/" becomes "a/\".
TEST(TextHelpers, AppendAndStripBackslash) {
    const Unary append[] = {
        {"", ""},           {"C:\\", "C:\\"}, {"C:\\a", "C:\\a\\"},
        {"a\\\\", "a\\\\"}, {"\\", "\\"},     {"a/", "a/\\"},
    };
    for (const auto& c : append) EXPECT_EQ(AppendBackslash(c.in), c.out) << c.in;

    // Exactly one backslash goes, with no exception for roots: "C:\" becomes "C:", which Windows
    // reads as the current folder of that drive.
    const Unary strip[] = {
        {"", ""}, {"C:\\", "C:"}, {"a\\\\", "a\\"}, {"\\", ""}, {"abc", "abc"}, {"a\\b", "a\\b"},
    };
    for (const auto& c : strip) EXPECT_EQ(StripBackslash(c.in), c.out) << c.in;
}

TEST(TextHelpers, LeftCharsAndCharsFrom) {
    // Positions count from 1 and both helpers get the same n: for "abc" and 2, LeftChars gives
    // "ab" and CharsFrom, starting at the second character, gives "bc". The results share a
    // character, so they are not two halves of a split.
    struct Case {
        std::string s;
        std::int64_t n;
        std::string left;
        std::string from;
    };
    // Computing n - 1 on the smallest value would overflow, so n has to be limited before any
    // arithmetic.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t small = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"abc", 0, "", "abc"},
        {"abc", -1, "", "abc"},
        {"abc", 1, "a", "abc"},
        {"abc", 2, "ab", "bc"},
        {"abc", 3, "abc", "c"},
        {"abc", 4, "abc", ""},
        {"abc", big, "abc", ""},
        {"abc", small, "", "abc"},
        {"", 1, "", ""},
        {"", 0, "", ""},
        {std::string("a\0b", 3), 2, std::string("a\0", 2), std::string("\0b", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeftChars(c.s, c.n), c.left) << c.s << " " << c.n;
        EXPECT_EQ(CharsFrom(c.s, c.n), c.from) << c.s << " " << c.n;
    }
}

TEST(TextHelpers, PosFromAndLastPos) {
    struct Case {
        std::string pattern;
        std::string s;
        std::int64_t from;
        std::int64_t pos;
    };
    // The start position is included: "C:\a\b" has backslashes at 3 and 5, so a search from 3
    // gives 3, from 4 gives 5, and from 6 gives 0 for not found. A start below 1 acts as 1. An
    // empty pattern is not found, unlike with std::string::find.
    const Case pos[] = {
        {"\\", "C:\\a\\b", 1, 3}, {"\\", "C:\\a\\b", 3, 3},  {"\\", "C:\\a\\b", 4, 5},
        {"\\", "C:\\a\\b", 6, 0}, {"\\", "C:\\a\\b", 99, 0}, {"", "abc", 1, 0},
        {"abcd", "abc", 1, 0},    {"aa", "aaa", 2, 2},       {"c", "abc", 3, 3},
        {"a", "", 1, 0},          {"b", "abc", 0, 2},        {"b", "abc", -7, 2},
    };
    for (const auto& c : pos) {
        EXPECT_EQ(PosFrom(c.pattern, c.s, c.from), c.pos)
            << "'" << c.pattern << "' in '" << c.s << "' from " << c.from;
    }

    // The third column is filler, since this loop does not read it. Matches may overlap: "aa" in
    // "aaaa" is last found at 3.
    const Case last[] = {
        {"\\", "C:\\a\\b", 0, 5}, {"\\", "abc", 0, 0}, {"aa", "aaa", 0, 2},  {"aa", "aaaa", 0, 3},
        {"", "abc", 0, 0},        {"x", "", 0, 0},     {"ab", "abab", 0, 3}, {"\\", "\\", 0, 1},
    };
    for (const auto& c : last) {
        EXPECT_EQ(LastPos(c.pattern, c.s), c.pos) << "'" << c.pattern << "' in '" << c.s << "'";
    }
}

TEST(TextHelpers, TrimBlanksRunsItsFourPassesOnce) {
    // In the last row the space passes leave CR, space, CR; the CR passes then leave one space,
    // which stays because no pass runs again.
    const Unary cases[] = {
        {"  A  ", "A"},
        {"\r A", " A"},  // the space passes ran before the CR pass
        {"A \r", "A "},
        {"\r\r A B \r\r", " A B "},
        {" \r A \r ", " A "},  // spaces outside, CRs inside: both go
        {"\tA\n", "\tA\n"},    // tabs and line feeds are never removed
        {"", ""},
        {"   ", ""},
        {"\r\r", ""},
        {" \r \r ", " "},  // after the CR passes the inner space is alone
    };
    for (const auto& c : cases) EXPECT_EQ(TrimBlanks(c.in), c.out) << "'" << c.in << "'";
}

TEST(TextHelpers, CleanFileNameDropsExactlyTheNineCharacters) {
    // Characters are dropped, not replaced, so a name made only of forbidden ones ends up empty.
    const Unary cases[] = {
        {"A/B: C?", "AB C"},
        {"\\/:*?\"<>|", ""},
        {"a.b c\t~#%&{}[]'!", "a.b c\t~#%&{}[]'!"},
        {"My \"Best\" App <v2>", "My Best App v2"},
        {"", ""},
        {"\xE9t\xE9|x", "\xE9t\xE9x"},  // code-page letters stay
    };
    for (const auto& c : cases) EXPECT_EQ(CleanFileName(c.in), c.out) << c.in;
}

TEST(TextHelpers, IntToText) {
    // The smallest value has no positive counterpart in 64 bits, so negating it before taking
    // digits would overflow.
    const struct {
        std::int64_t n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-5, "-5"},
        {7, "7"},
        {10, "10"},
        {-100, "-100"},
        {2147483648LL, "2147483648"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(IntToText(c.n), c.text);
}

// Progress of files of any size: within one step of the exact share, never
// beyond the scale, also past 4 GiB and where part * scale overflows 32 bits.
TEST(TextHelpers, ScaledShareOfAnySize) {
    // A third of 2^62 times 90 exceeds 64 bits too, so a plain 64-bit product is not enough.
    const struct {
        std::int64_t part, whole;
        int scale;
    } cases[] = {
        {0, 0, 100},
        {0, 1, 100},
        {1, 3, 90},
        {2, 3, 100},
        {5, 5, 100},
        {0xFFFFFF, 0x1000000, 100},
        {30000000, 40000000, 90},
        {(1LL << 32) + 7, (1LL << 33), 100},
        {(1LL << 40) - 1, (1LL << 40), 100},
        {(1LL << 62) / 3, (1LL << 62), 90},
        {123456789012LL, 123456789012LL, 90},
    };
    for (const auto& c : cases) {
        const int share = ScaledShare(c.part, c.whole, c.scale);
        const long double exact =
            c.whole == 0 ? 0 : static_cast<long double>(c.part) * c.scale / c.whole;
        EXPECT_LE(share, c.scale) << c.part << "/" << c.whole;
        EXPECT_GE(share, 0);
        // The tolerance leaves the rounding open: for 2 of 3 at scale 100 the exact share is
        // 66.67, and both 66 and 67 pass.
        EXPECT_NEAR(share, exact, 1.0) << c.part << "/" << c.whole;
    }
}

TEST(TextHelpers, PathInPutsOneBackslashBetween) {
    const struct {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {
        {"", "a.exe", "a.exe"},
        {"C:\\", "a.exe", "C:\\a.exe"},
        {"C:\\p", "a.exe", "C:\\p\\a.exe"},
        {"C:\\p\\", "sub\\a.exe", "C:\\p\\sub\\a.exe"},
        {"\\\\srv\\share", "x", "\\\\srv\\share\\x"},
        {"C:\\p", "", "C:\\p\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathIn(c.folder, c.name), c.path) << c.folder;
}

TEST(TextHelpers, ConcatKeepsEveryByteOfItsParts) {
    // The explicit lengths matter: a plain literal would end at the zero byte, and the view covers
    // only the y, so the result has 1 + 3 + 1 + 0 = 5 bytes.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(Concat({"x", withNul, std::string_view("yz", 1), ""}), std::string("xa\0by", 5));
    EXPECT_EQ(Concat({}), "");
}

TEST(TextHelpers, QuoteIfBlankQuotesOnlyNamesWithABlank) {
    const Unary cases[] = {{"svc", "svc"}, {"my svc", "\"my svc\""}, {"", ""}, {" ", "\" \""}};
    for (const auto& c : cases) EXPECT_EQ(QuoteIfBlank(c.in), c.out) << c.in;
}

}  // namespace
