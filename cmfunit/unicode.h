// Text between the program's texts, UTF-8 and the system's UTF-16.
//
// The program's texts are in the process's code page (GetACP): UTF-8 on
// every Windows that honours the manifest's activeCodePage setting, which
// makes the file, registry, window, shell-link and process "A" calls take
// UTF-8; the system's own code page on one that ignores it. The calls that do
// not take UTF-8 even then (text drawing and measuring, comparisons) are made
// wide, with the text turned into UTF-16 here. Passwords are UTF-8
// everywhere, so they are taken from the system as UTF-16 and never pass
// through the code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Room for a path of the system's 260 UTF-16 units (MAX_PATH) in the
// program's texts: in UTF-8 one unit takes up to three bytes.
inline constexpr unsigned kPathTextSize = 260 * 3;

// `length` UTF-16 units from `text`.
std::string WideToUtf8(const wchar_t* text, int length);
// Zero-ended, for the system's calls.
std::vector<wchar_t> Utf8ToWide(const std::string& text);
// Characters the code page lacks become what the system makes of them ("?").
std::string Utf8ToAnsi(const std::string& text);
std::string AnsiToUtf8(const std::string& text);

// A program's text as zero-ended UTF-16, for the wide calls; and back.
std::vector<wchar_t> TextToWide(std::string_view text);
std::string WideToText(const wchar_t* text, int length);

// Whether two names are the same to Windows, whatever the case of their
// letters (its own ordinal comparison, as file names are matched).
bool SameText(std::string_view a, std::string_view b);
// The text in capitals, by the same rule.
std::string UpperCaseText(std::string_view text);

// The code page the installers of other builders were written in: the
// system's legacy ANSI code page, also where GetACP gives UTF-8.
unsigned LegacyCodePage();

// `text` of code page `from` in code page `to` (CP_UTF8 or another). False
// when `to` lacks one of its characters: `out` then holds the text with
// each such character written as U+XXXX, for a message that names it.
bool ConvertText(unsigned from, unsigned to, std::string_view text, std::string& out);

// Overwrites a secret's bytes before it is let go, so that no copy of it
// stays behind in freed memory.
void WipeText(std::string& text);
void WipeText(std::vector<wchar_t>& text);
