// The builder's text helpers: product texts and host file names come in as
// UTF-8; the program shows and stores Windows ANSI (code page 1252) text.
#pragma once

#include <string>
#include <string_view>

// False when `in` is not UTF-8 or holds a character code page 1252 lacks.
bool Utf8ToAnsi(std::string_view in, std::string& out);

// Code page 1252 text as UTF-16, as Windows keeps resource texts; a byte the
// code page lacks (Utf8ToAnsi never makes one) becomes U+FFFD.
std::u16string AnsiToUtf16(std::string_view ansi);

// A to Z folded to a to z, nothing else: names compared as Windows compares them.
std::string AsciiLower(std::string_view s);
