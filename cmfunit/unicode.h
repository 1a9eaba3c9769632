// Text between the program's single-byte texts (the system's code page),
// UTF-8 and the system's UTF-16. Passwords are UTF-8 everywhere, so they
// are taken from the system as UTF-16 and never pass through the code page.
#pragma once

#include <string>
#include <vector>

// `length` UTF-16 units from `text`.
std::string WideToUtf8(const wchar_t* text, int length);
// Zero-ended, for the system's calls.
std::vector<wchar_t> Utf8ToWide(const std::string& text);
// Characters the code page lacks become what the system makes of them ("?").
std::string Utf8ToAnsi(const std::string& text);
std::string AnsiToUtf8(const std::string& text);

// Overwrites a secret's bytes before it is let go, so that no copy of it
// stays behind in freed memory.
void WipeText(std::string& text);
void WipeText(std::vector<wchar_t>& text);
