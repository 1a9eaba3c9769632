/*
 * Converts text between UTF-8, code page 1252 and UTF-16, and folds ASCII capitals. Both
 * conversions share one table for the bytes 0x80 to 0x9F, searched by value on the way in and
 * indexed on the way out. Other code page bytes equal their code points and need no lookup.
 */
#include "tools/ansitext.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// Windows-1252 for the code points 0x80..0x9F; 0 where the code page has a hole.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// On false, `out` keeps the characters converted before the fault.
bool Utf8ToAnsi(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::uint32_t cp;
        std::size_t extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if (i + k >= in.size()) return false;
            const auto t = static_cast<unsigned char>(in[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            // Each trailing byte adds six bits: the euro sign E2 82 AC goes 0x2, 0x82, 0x20AC, is
            // found at index 0 and becomes byte 0x80.
            cp = (cp << 6) | (t & 0x3F);
        }
        i += extra + 1;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        const auto it =
            std::find(kCp1252High.begin(), kCp1252High.end(), static_cast<char16_t>(cp));
        // The search sees only the low 16 bits, so without the range test U+120AC would pass for
        // the euro sign.
        if (cp > 0xFFFF || cp == 0 || it == kCp1252High.end()) return false;
        out.push_back(static_cast<char>(0x80 + (it - kCp1252High.begin())));
    }
    return true;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (const char c : ansi) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the comparisons.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 || b >= 0xA0) {
            out.push_back(b);
        } else {
            const char16_t high = kCp1252High[b - 0x80];
            out.push_back(high != 0 ? high : u'\uFFFD');
        }
    }
    return out;
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}
