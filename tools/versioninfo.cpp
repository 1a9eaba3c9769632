/*
 * Reads a version number from text and builds the binary version resource that carries it.
 * ParseVersionNumber yields four 16-bit numbers, which MakeVersionResource packs into the fixed
 * part. The resource is a tree of blocks written by nested PutBlock calls into one growing vector;
 * each call reserves its length, runs a lambda for its contents and then fills the length in,
 * innermost block first.
 */
#include "tools/versioninfo.h"

#include "tools/utf8text.h"
#include "tools/failure.h"

bool ParseVersionNumber(const std::string& text, VersionNumber& number, std::string& error) {
    // Cleared first, so missing parts read as 0. After a failure it holds the parts read before
    // the fault.
    number = {};
    const auto digit = [&](std::size_t i) {
        return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    std::size_t i = 0, parts = 0;
    while (digit(i)) {
        if (parts == number.size()) {
            return Fail(error,
                        "the version " + Quote(text) +
                            " begins with more than four numbers; a file version holds four");
        }
        std::uint32_t value = 0;
        for (; digit(i); ++i) {
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            // Tested after each digit, so `value` is at most 65535 before the next one and the
            // multiplication can't overflow, however long the number is.
            if (value > 0xFFFF) {
                return Fail(error, "the version " + Quote(text) +
                                       " holds a number above 65535, which a file version cannot");
            }
        }
        number[parts++] = static_cast<std::uint16_t>(value);
        // A dot continues the numbers only when a digit follows it.
        if (i + 1 < text.size() && text[i] == '.' && digit(i + 1)) ++i;
    }
    return true;
}

namespace {

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedInfoVersion = 0x00010000;
constexpr std::uint32_t kFileFlagsMask = 0x3F;
constexpr std::uint32_t kOsNtWindows32 = 0x00040004;
constexpr std::uint32_t kFileTypeApp = 1;

// Low byte first, whatever the byte order of the building machine.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, static_cast<std::uint16_t>(v));
    PutU16(out, static_cast<std::uint16_t>(v >> 16));
}
void PutText(std::vector<std::uint8_t>& out, const std::u16string& text) {
    for (const char16_t c : text) PutU16(out, c);
    PutU16(out, 0);
}
// Aligns to the start of `out`, which works for nested blocks because they all share the vector
// that begins with the root block.
void Align4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// Every block of the resource has the same head: its length, its value's
// length, whether the value is text, and its key; then its value and its
// children, each starting on a 4-byte boundary. `body` writes the value and
// children; the length is filled in after.
template <typename Body>
void PutBlock(std::vector<std::uint8_t>& out, const std::u16string& key, std::uint16_t valueLength,
              bool text, Body body) {
    // Padding comes before `start` is taken, so it counts in the parent's length but not in this
    // block's or the previous sibling's.
    Align4(out);
    const std::size_t start = out.size();
    PutU16(out, 0);
    PutU16(out, valueLength);
    PutU16(out, text ? 1 : 0);
    PutText(out, key);
    // The "Translation" head takes 6 bytes and its key 24 with the zero, 30 in all; two bytes of
    // padding put the value at 32.
    Align4(out);
    body();
    const std::size_t length = out.size() - start;
    // Written through the index, not a kept pointer, because `body` grows the vector and may move
    // its storage.
    out[start] = static_cast<std::uint8_t>(length);
    out[start + 1] = static_cast<std::uint8_t>(length >> 8);
}

}  // namespace

std::vector<std::uint8_t> MakeVersionResource(
    const VersionNumber& n, const std::vector<std::pair<std::string, std::string>>& texts) {
    std::vector<std::uint8_t> out;
    // Thirteen 32-bit values of four bytes; it must change together with the list below.
    constexpr std::uint16_t kFixedInfoSize = 52;
    PutBlock(out, u"VS_VERSION_INFO", kFixedInfoSize, false, [&] {
        const std::uint32_t high = std::uint32_t{n[0]} << 16 | n[1];
        const std::uint32_t low = std::uint32_t{n[2]} << 16 | n[3];
        for (const std::uint32_t v : {kFixedInfoSignature, kFixedInfoVersion, high, low, high, low,
                                      kFileFlagsMask, 0u, kOsNtWindows32, kFileTypeApp, 0u, 0u, 0u})
            PutU32(out, v);
        PutBlock(out, u"StringFileInfo", 0, true, [&] {
            // The table's key: language and code page, in hex ("040904E4").
            const std::uint32_t translation =
                std::uint32_t{kVersionLanguage} << 16 | kVersionCodePage;
            std::u16string key;
            for (int shift = 28; shift >= 0; shift -= 4)
                key.push_back(u"0123456789ABCDEF"[translation >> shift & 0xF]);
            PutBlock(out, key, 0, true, [&] {
                for (const auto& [name, value] : texts) {
                    const std::u16string wide = Utf8ToUtf16(value);
                    // The value's length counts characters, its terminating zero included.
                    PutBlock(out, Utf8ToUtf16(name), static_cast<std::uint16_t>(wide.size() + 1),
                             true, [&] { PutText(out, wide); });
                }
            });
        });
        PutBlock(out, u"VarFileInfo", 0, true, [&] {
            PutBlock(out, u"Translation", 4, false, [&] {
                // Language first, then code page, as two separate words. They must name the same
                // pair as the string table's key, since readers use this entry to find that table.
                PutU16(out, kVersionLanguage);
                PutU16(out, kVersionCodePage);
            });
        });
    });
    return out;
}
