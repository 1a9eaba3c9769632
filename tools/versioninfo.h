// The version resource a program image carries: the numbers Windows compares
// (VS_FIXEDFILEINFO) and the texts it shows in a file's properties.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// major.minor.build.revision, each 0..65535.
using VersionNumber = std::array<std::uint16_t, 4>;

// The numbers at the front of a version text, the missing ones 0: "2.5 beta"
// gives 2.5.0.0, "10" gives 10.0.0.0, and a text that does not begin with a
// digit 0.0.0.0. False, with `error` saying why, when the numbers do not fit:
// more than four of them, or one above 65535.
bool ParseVersionNumber(const std::string& text, VersionNumber& number, std::string& error);

// A version resource (VS_VERSIONINFO) under the table key U.S. English,
// code page 1252: the fixed numbers (file and product alike) and the texts,
// as NAME, VALUE pairs of UTF-8 text (stored as UTF-16), in the given order.
std::vector<std::uint8_t> MakeVersionResource(
    const VersionNumber& number, const std::vector<std::pair<std::string, std::string>>& texts);

inline constexpr std::uint16_t kVersionLanguage = 0x0409;  // U.S. English
inline constexpr std::uint16_t kVersionCodePage = 1252;
