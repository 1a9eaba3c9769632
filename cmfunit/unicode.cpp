#include "cmfunit/unicode.h"

#include <windows.h>

namespace {

std::vector<wchar_t> ToWide(UINT codePage, std::string_view text) {
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::vector<wchar_t> result(static_cast<std::size_t>(wide > 0 ? wide : 0) + 1, L'\0');
    if (wide > 0) MultiByteToWideChar(codePage, 0, text.data(), size, result.data(), wide);
    return result;
}

std::string FromWide(UINT codePage, const wchar_t* text, int length) {
    const int bytes = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, text, length, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::string Convert(UINT from, UINT to, const std::string& text) {
    std::vector<wchar_t> wide = ToWide(from, text);
    // Leaves out the ending zero: "abc" is four units here, and three are converted.
    std::string result = FromWide(to, wide.data(), static_cast<int>(wide.size() - 1));
    WipeText(wide);
    return result;
}

}  // namespace

std::string WideToUtf8(const wchar_t* text, int length) { return FromWide(CP_UTF8, text, length); }
std::vector<wchar_t> Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text); }
std::string Utf8ToAnsi(const std::string& text) { return Convert(CP_UTF8, CP_ACP, text); }
std::string AnsiToUtf8(const std::string& text) { return Convert(CP_ACP, CP_UTF8, text); }

std::vector<wchar_t> TextToWide(std::string_view text) { return ToWide(CP_ACP, text); }
std::string WideToText(const wchar_t* text, int length) { return FromWide(CP_ACP, text, length); }

namespace {

std::vector<wchar_t> UpperWide(std::string_view text) {
    std::vector<wchar_t> wide = TextToWide(text);
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size() - 1));
    return wide;
}

}  // namespace

std::string UpperCaseText(std::string_view text) {
    const std::vector<wchar_t> wide = UpperWide(text);
    return WideToText(wide.data(), static_cast<int>(wide.size() - 1));
}

// Both in capitals by the system's own table, then unit by unit: how
// Windows matches file names (CompareStringOrdinal, which older systems lack).
bool SameText(std::string_view a, std::string_view b) { return UpperWide(a) == UpperWide(b); }

unsigned LegacyCodePage() {
    DWORD codePage = 0;
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)) == 0 ||
        codePage == 0)
        return 1252;
    return codePage;
}

bool ConvertText(unsigned from, unsigned to, std::string_view text, std::string& out) {
    const std::vector<wchar_t> wide = ToWide(from, text);
    const int length = static_cast<int>(wide.size() - 1);
    if (to == CP_UTF8) {
        out = FromWide(to, wide.data(), length);
        return true;
    }
    // Best fit would turn "Ł" into "L" without a word: a different name.
    BOOL lost = FALSE;
    WideCharToMultiByte(to, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, nullptr, &lost);
    if (!lost) {
        out = FromWide(to, wide.data(), length);
        return true;
    }
    out.clear();
    for (int i = 0; i < length; ++i) {
        const int units = IS_HIGH_SURROGATE(wide[i]) && i + 1 < length ? 2 : 1;
        char one[8];
        BOOL missing = FALSE;
        const int n = WideCharToMultiByte(to, WC_NO_BEST_FIT_CHARS, &wide[i], units, one,
                                          sizeof one, nullptr, &missing);
        if (n > 0 && !missing) {
            out.append(one, static_cast<std::size_t>(n));
        } else {
            const unsigned code =
                units == 2 ? 0x10000 + ((wide[i] - 0xD800u) << 10) + (wide[i + 1] - 0xDC00u)
                           : wide[i];
            char name[12];
            wsprintfA(name, "U+%04X", code);
            out += name;
        }
        i += units - 1;
    }
    return false;
}

void WipeText(std::string& text) {
    // Through volatile the writes can't be optimised away as dead stores. The loop needs the size,
    // so clear() comes last.
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

void WipeText(std::vector<wchar_t>& text) {
    volatile wchar_t* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    // The ending zero goes too.
    text.clear();
}
