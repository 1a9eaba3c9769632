/*
 * Converts in two system calls, the first without a buffer to learn the length, the second to fill
 * it; code page and UTF-8 meet by way of UTF-16.
 */
#include "cmfunit/unicode.h"

#include <windows.h>

namespace {

std::vector<wchar_t> ToWide(UINT codePage, const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    // The extra unit stays zero and ends the text; empty or failed input gives that unit alone.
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
