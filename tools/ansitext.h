// The builder's text helpers: product texts and host file names come in as
// UTF-8; the program shows and stores Windows ANSI (code page 1252) text.
#pragma once

#include <string>
#include <string_view>

// False when `in` is not UTF-8 or holds a character code page 1252 lacks.
bool Utf8ToAnsi(std::string_view in, std::string& out);

// A to Z folded to a to z, nothing else: names compared as Windows compares them.
std::string AsciiLower(std::string_view s);
