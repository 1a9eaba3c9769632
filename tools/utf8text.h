// The builder's text helpers. Every text of a product (its file and folder
// names, the product file's values, the licence) is kept in UTF-8 from the
// product file to the installer; these read and check it.
#pragma once

#include <string>
#include <string_view>

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// A text file's bytes as UTF-8: UTF-8 with or without a byte-order mark, or
// UTF-16 (either byte order) with one; the mark is dropped. False for
// anything else.
bool DecodeTextFile(std::string_view bytes, std::string& utf8);

// UTF-8 (checked by IsUtf8) as UTF-16, as Windows keeps resource texts.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Code page 1252 text as UTF-8: how names of installers made without UTF-8
// texts are shown and extracted on this side.
std::string Cp1252ToUtf8(std::string_view text);

// A to Z folded to a to z, nothing else: for the product file's own keywords.
std::string AsciiLower(std::string_view s);

// UTF-8 with each letter folded to its small form as Windows matches file
// names regardless of case (Latin, Greek, Cyrillic and the full-width Latin
// letters; other characters unchanged): names that fold alike clash.
std::string FoldCase(std::string_view utf8);
