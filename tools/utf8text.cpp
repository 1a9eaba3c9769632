/*
 * Converts text between UTF-8, UTF-16 and code page 1252, and folds case, one code point at a
 * time. NextCodePoint and PutUtf8 are the shared decoder and encoder, so the rules for well-formed
 * UTF-8 stand in one place. DecodeTextFile chooses by the byte-order mark: UTF-16 goes through
 * DecodeUtf16, and the rest must pass IsUtf8 before it is copied. The strict readers return false
 * on malformed input, while Utf8ToUtf16 and FoldCase carry on past it.
 */
#include "tools/utf8text.h"

#include <array>
#include <cstdint>

namespace {

// Above U+10FFFF, so it can't be mistaken for a decoded character.
constexpr std::uint32_t kInvalid = 0xFFFFFFFF;

// The code point at `i` (moved past it), or kInvalid for a malformed one.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    // The caller must ensure `i` is inside `s`. At least this one byte is consumed even when it is
    // malformed, which is what lets the callers' loops end.
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    std::size_t extra;
    std::uint32_t cp, least;
    if ((c & 0xE0) == 0xC0) {
        // `least` is the smallest value that needs this many bytes. C0 80 decodes to 0, below
        // 0x80, and is refused below as overlong.
        extra = 1, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, least = 0x10000;
    } else {
        return kInvalid;
    }
    for (std::size_t k = 0; k < extra; ++k, ++i) {
        // On a bad continuation byte `i` stays on that byte, so the next call reads it as a start:
        // C3 41 gives one kInvalid and then 'A'.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return kInvalid;
        // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    return cp;
}

// Does no checking of its own: `cp` must already be a valid code point, no surrogate and at most
// U+10FFFF.
void PutUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Appends to `out`, and on false leaves there what was decoded before the fault.
bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::string& out) {
    if (bytes.size() % 2 != 0) return false;
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        // A low surrogate is legal only after a high one, and the branch below consumes those, so
        // one met here stands alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Moves to the pair's second unit; the loop's own step then passes it.
            i += 2;
            if (i >= bytes.size()) return false;
            const std::uint32_t low = unit(i);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        PutUtf8(out, cp);
    }
    return true;
}

// Windows-1252 for the code points 0x80..0x9F; 0 where the code page has a hole.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Capital letters and their small forms: the capital's range [first, last]
// and what is added to reach the small letter; `step` 2 for ranges where
// capitals and small letters alternate.
struct CaseRange {
    std::uint32_t first, last;
    std::int32_t delta;
    std::uint32_t step;
};
// The ranges don't overlap, so their order doesn't matter. Gaps are deliberate limits: 0x00D7, the
// multiplication sign, lies between two ranges and stays as it is.
constexpr CaseRange kCaseRanges[] = {
    {0x0041, 0x005A, 32, 1}, {0x00C0, 0x00D6, 32, 1},   {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012E, 1, 2},  {0x0132, 0x0136, 1, 2},    {0x0139, 0x0147, 1, 2},
    {0x014A, 0x0176, 1, 2},  {0x0178, 0x0178, -121, 1}, {0x0179, 0x017D, 1, 2},
    {0x0386, 0x0386, 38, 1}, {0x0388, 0x038A, 37, 1},   {0x038C, 0x038C, 64, 1},
    {0x038E, 0x038F, 63, 1}, {0x0391, 0x03A1, 32, 1},   {0x03A3, 0x03AB, 32, 1},
    {0x03C2, 0x03C2, 1, 1},  // the final sigma matches the sigma
    {0x03D8, 0x03EE, 1, 2},  {0x0400, 0x040F, 80, 1},   {0x0410, 0x042F, 32, 1},
    {0x0460, 0x0480, 1, 2},  {0x048A, 0x04BE, 1, 2},    {0x04C1, 0x04CD, 1, 2},
    {0x04D0, 0x052E, 1, 2},  {0x1E00, 0x1E94, 1, 2},    {0x1EA0, 0x1EFE, 1, 2},
    {0xFF21, 0xFF3A, 32, 1},
};

std::uint32_t FoldLetter(std::uint32_t cp) {
    for (const CaseRange& r : kCaseRanges) {
        // With step 2 only every other code point counts as a capital: 0x0100 becomes 0x0101, but
        // 0x0101 is at an odd distance and is returned unchanged.
        if (cp >= r.first && cp <= r.last && (cp - r.first) % r.step == 0)
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(cp) + r.delta);
    }
    return cp;
}

}  // namespace

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (NextCodePoint(text, i) == kInvalid) return false;
    return true;
}

bool DecodeTextFile(std::string_view bytes, std::string& utf8) {
    utf8.clear();
    // The bytes FF and FE can't occur in UTF-8, so testing for UTF-16 first never takes a UTF-8
    // file.
    if (bytes.substr(0, 2) == "\xFF\xFE") return DecodeUtf16(bytes.substr(2), false, utf8);
    if (bytes.substr(0, 2) == "\xFE\xFF") return DecodeUtf16(bytes.substr(2), true, utf8);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (!IsUtf8(bytes)) return false;
    utf8.assign(bytes);
    return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for the whole result: each unit comes from at least one byte, and a surrogate pair
    // from four.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = NextCodePoint(utf8, i);
        // A malformed sequence becomes the replacement character instead of ending the conversion.
        if (cp == kInvalid) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // The reverse of DecodeUtf16's sum: 0x1F600 less 0x10000 is 0xF600, giving D83D and
            // DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Outside 0x80..0x9F the byte is the code point itself. 0x80 becomes U+20AC, and 0x81, a
        // hole, becomes U+FFFD.
        const char16_t high = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : 0;
        PutUtf8(out, b >= 0x80 && b < 0xA0 ? (high != 0 ? high : 0xFFFD) : b);
    }
    return out;
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they pass untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string FoldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const std::uint32_t cp = NextCodePoint(utf8, i);
        // Malformed bytes are copied as they stand, so two names that differ only in such bytes
        // don't fold alike.
        if (cp == kInvalid)
            out.append(utf8.substr(start, i - start));
        else
            PutUtf8(out, FoldLetter(cp));
    }
    return out;
}
