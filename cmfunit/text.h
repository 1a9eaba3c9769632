// Text helpers with which paths, shortcut names and value names are built.
// Texts are byte strings (UTF-8, or the system's code page where Windows
// ignores the manifest's setting); positions count bytes from 1, 0 means
// "not found". The separators they look for are ASCII, which no byte of
// another UTF-8 character can be taken for.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

std::string AppendBackslash(const std::string& s);  // '' stays ''
std::string StripBackslash(const std::string& s);   // removes one trailing "\"
std::string LeftChars(const std::string& s, std::int64_t n);
std::string CharsFrom(const std::string& s, std::int64_t i);
std::int64_t PosFrom(const std::string& pattern, const std::string& s, std::int64_t i);
std::int64_t LastPos(const std::string& pattern, const std::string& s);
std::string TrimBlanks(const std::string& s);     // spaces, then CRs, at both ends
std::string CleanFileName(const std::string& s);  // drops \ / : * ? " < > |
std::string IntToText(std::int64_t n);
// part * scale / whole (0 <= part <= whole, scale up to 100) for sizes of
// any length, in 32-bit arithmetic: a 64-bit division would need a runtime
// routine in the 32-bit program. 0 when whole is 0.
inline int ScaledShare(std::int64_t part, std::int64_t whole, int scale) {
    while (whole > 0xFFFFFF) {
        whole >>= 1;
        part >>= 1;
    }
    return whole > 0 ? static_cast<std::int32_t>(part) * scale / static_cast<std::int32_t>(whole)
                     : 0;
}
// A name with a blank would be split into two arguments by the command-line
// parser of the program that receives it, so such a name is quoted.
std::string QuoteIfBlank(const std::string& name);
// A piece of a text being put together: a string, or a literal whose length
// the compiler counts.
struct TextPart {
    TextPart(const std::string& text) : data(text.data()), size(text.size()) {}
    TextPart(std::string_view text) : data(text.data()), size(text.size()) {}
    [[gnu::always_inline]] TextPart(const char* text) : data(text), size(__builtin_strlen(text)) {}
    const char* data;
    std::size_t size;
};

// `name` in `folder`: the folder, a backslash unless it ends in one or is
// empty, and the name (AppendBackslash(folder) + name).
std::string PathIn(const std::string& folder, TextPart name);

// The parts one after the other, built once: a chain of "+" would make and
// free a string for every step, at every place it is written.
std::string Concat(std::initializer_list<TextPart> parts);
