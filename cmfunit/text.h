// Text helpers with which paths, shortcut names and value names are built.
// Texts are single-byte strings; positions count from 1, 0 means "not found".
#pragma once

#include <cstdint>
#include <string>

std::string AppendBackslash(const std::string& s);  // '' stays ''
std::string StripBackslash(const std::string& s);   // removes one trailing "\"
std::string LeftChars(const std::string& s, std::int64_t n);
std::string CharsFrom(const std::string& s, std::int64_t i);
std::int64_t PosFrom(const std::string& pattern, const std::string& s, std::int64_t i);
std::int64_t LastPos(const std::string& pattern, const std::string& s);
std::string TrimBlanks(const std::string& s);     // spaces, then CRs, at both ends
std::string CleanFileName(const std::string& s);  // drops \ / : * ? " < > |
std::string IntToText(std::int64_t n);
