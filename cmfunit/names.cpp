// The reserved device names, a pure text rule so it behaves the same everywhere.
#include "cmfunit/names.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

// Folds a to z only, as the rule asks; other bytes (code-page letters) stay.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// Every name Windows keeps for a device. The existence test knows only those
// marked, and only as whole names or path endings; a file or folder named
// after any of them, with or without an extension, opens the device instead.
struct Device {
    char name[5];  // held in the table itself, no pointer to each name
    bool existenceTest;
};

// Windows also takes the superscript digits one to three (code-page bytes
// B9, B2, B3) for the port numbers; files so named open the ports too.
constexpr std::array<Device, 28> kDevices = {{
    {"AUX", true},      {"CON", false},     {"PRN", false},     {"NUL", false},
    {"COM1", true},     {"COM2", true},     {"COM3", true},     {"COM4", true},
    {"COM5", false},    {"COM6", false},    {"COM7", false},    {"COM8", false},
    {"COM9", false},    {"LPT1", true},     {"LPT2", true},     {"LPT3", true},
    {"LPT4", true},     {"LPT5", true},     {"LPT6", true},     {"LPT7", true},
    {"LPT8", true},     {"LPT9", true},     {"COM\xB9", false}, {"COM\xB2", false},
    {"COM\xB3", false}, {"LPT\xB9", false}, {"LPT\xB2", false}, {"LPT\xB3", false},
}};

bool MatchesDevice(std::string_view text, bool existenceTestOnly) {
    for (const Device& device : kDevices) {
        if ((device.existenceTest || !existenceTestOnly) &&
            SameLetters(text, std::string_view(device.name)))
            return true;
    }
    return false;
}

}  // namespace

bool IsDeviceName(const std::string& name) {
    // The whole name, or what follows its last backslash.
    const std::string_view s = name;
    const std::size_t slash = s.rfind('\\');
    return MatchesDevice(slash == std::string_view::npos ? s : s.substr(slash + 1), true);
}

bool IsDeviceFileName(std::string_view name) {
    // Windows reads only the part before the first dot, without its trailing blanks.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    return MatchesDevice(stem, false);
}
