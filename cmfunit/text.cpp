// Text helpers. Positions count from 1; 0 means "not found".
#include "cmfunit/text.h"

#include <cstddef>

std::string AppendBackslash(const std::string& s) {
    if (s.empty() || s.back() == '\\') return s;
    return s + '\\';
}

std::string StripBackslash(const std::string& s) {
    if (!s.empty() && s.back() == '\\') return s.substr(0, s.size() - 1);
    return s;
}

std::string LeftChars(const std::string& s, std::int64_t n) {
    if (n <= 0) return {};
    if (static_cast<std::uint64_t>(n) >= s.size()) return s;
    return s.substr(0, static_cast<std::size_t>(n));
}

std::string CharsFrom(const std::string& s, std::int64_t i) {
    if (i <= 1) return s;
    if (static_cast<std::uint64_t>(i) > s.size()) return {};
    return s.substr(static_cast<std::size_t>(i - 1));
}

std::int64_t PosFrom(const std::string& pattern, const std::string& s, std::int64_t i) {
    if (pattern.empty()) return 0;
    // A start before the first character searches from the first one; taken
    // as it stands, it would shift the reported position below the match.
    if (i < 1) i = 1;
    if (static_cast<std::uint64_t>(i) > s.size()) return 0;
    const std::size_t found = s.find(pattern, static_cast<std::size_t>(i - 1));
    if (found == std::string::npos) return 0;
    return static_cast<std::int64_t>(found) + 1;
}

std::int64_t LastPos(const std::string& pattern, const std::string& s) {
    // Restarting one character after each match lets overlapping matches count.
    std::int64_t result = 0;
    std::int64_t from = 1;
    for (;;) {
        const std::int64_t p = PosFrom(pattern, s, from);
        if (p == 0) return result;
        result = p;
        from = p + 1;
    }
}

std::string TrimBlanks(const std::string& s) {
    // Four passes, each once, in this order: a space uncovered by the
    // carriage-return passes stays.
    std::size_t first = 0;
    std::size_t last = s.size();  // one past the end
    while (first < last && s[first] == ' ') ++first;
    while (last > first && s[last - 1] == ' ') --last;
    while (first < last && s[first] == '\r') ++first;
    while (last > first && s[last - 1] == '\r') --last;
    return s.substr(first, last - first);
}

std::string CleanFileName(const std::string& s) {
    std::string result;
    result.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::string IntToText(std::int64_t n) {
    // Work on the magnitude unsigned, so the most negative value has one too.
    std::uint64_t magnitude =
        n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    char digits[24];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) digits[--at] = '-';
    return std::string(digits + at, sizeof digits - at);
}

std::string Concat(std::initializer_list<TextPart> parts) {
    std::size_t size = 0;
    for (const TextPart& part : parts) size += part.size;
    std::string text;
    text.reserve(size);
    for (const TextPart& part : parts) text.append(part.data, part.size);
    return text;
}

std::string QuoteIfBlank(const std::string& name) {
    return name.find(' ') == std::string::npos ? name : Concat({"\"", name, "\""});
}

std::string PathIn(const std::string& folder, TextPart name) {
    const bool slash = !folder.empty() && folder.back() != '\\';
    return Concat({folder, slash ? "\\" : "", name});
}
