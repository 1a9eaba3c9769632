#include "app/commandline.h"

#include <windows.h>

#include <vector>

const char kUsageText[] =
    "Usage: setup.exe [/S | /passive] [/LOG=FILE] [/PASSWORD=TEXT] [/D=FOLDER]\n"
    "\n"
    "/S or /quiet\tInstall without any window: the licence counts as accepted, the default "
    "folder is used unless /D= names one, and nothing is started at the end.\n"
    "/passive\tShow only the progress of the install and end by itself.\n"
    "/LOG=FILE\tWrite a log of the install to FILE.\n"
    "/PASSWORD=TEXT\tThe password of a protected installer.\n"
    "/D=FOLDER\tInstall into FOLDER (last on the line; may hold blanks).\n"
    "/?\t\tShow this text.\n"
    "\n"
    "Exit codes: 0 installed, 1 could not begin, 2 cancelled before the install, "
    "4 the install failed, 5 cancelled during the install.\n"
    "\n"
    "The uninstaller runs without a window as: orvui.exe -ui NAME /S [/LOG=FILE]";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Case-insensitive: does `text` begin with `prefix` (ASCII letters only)?
bool StartsWith(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char a = text[i], b = prefix[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

bool Is(const std::string& text, const char* word) {
    return text.size() == std::char_traits<char>::length(word) && StartsWith(text, word);
}

std::string Unquoted(std::string text) {
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// One argument from `at`, quotes removed; `at` moves past it.
std::string NextArgument(const std::string& line, std::size_t& at) {
    std::string argument;
    bool quoted = false;
    for (; at < line.size() && (quoted || !IsBlank(line[at])); ++at) {
        if (line[at] == '"') {
            quoted = !quoted;
        } else {
            argument.push_back(line[at]);
        }
    }
    return argument;
}

}  // namespace

CommandLine ParseCommandLine(const std::string& arguments) {
    CommandLine result;
    std::size_t at = 0;
    bool first = true;
    bool modeGiven = false;
    std::size_t copied = 0;  // arguments up to here are in result.masked
    while (at < arguments.size()) {
        while (at < arguments.size() && IsBlank(arguments[at])) ++at;
        if (at >= arguments.size()) break;
        const std::size_t start = at;
        const std::string argument = NextArgument(arguments, at);
        if (first && argument == "-ui") {
            result.uninstall = true;
            while (at < arguments.size() && IsBlank(arguments[at])) ++at;
            if (at < arguments.size()) result.uninstallName = NextArgument(arguments, at);
            first = false;
            continue;
        }
        first = false;
        if (argument.empty() || argument[0] != '/') continue;  // not a switch

        auto setMode = [&](RunMode mode) {
            if (modeGiven && result.mode != mode && result.error.empty())
                result.error = "The switch " + argument + " contradicts an earlier one.";
            result.mode = mode;
            modeGiven = true;
        };
        if (Is(argument, "/S") || Is(argument, "/quiet")) {
            setMode(RunMode::Silent);
        } else if (Is(argument, "/passive") && !result.uninstall) {
            setMode(RunMode::Passive);
        } else if (Is(argument, "/?") && !result.uninstall) {
            result.showUsage = true;
        } else if (StartsWith(argument, "/LOG=")) {
            result.logFile = argument.substr(5);
            if (result.logFile.empty() && result.error.empty())
                result.error = "The switch /LOG= needs a file name.";
        } else if (StartsWith(argument, "/PASSWORD=")) {  // the uninstaller passes it over
            result.password = argument.substr(10);
            result.masked += arguments.substr(copied, start - copied) + "/PASSWORD=*****";
            copied = at;
            if (result.password.empty() && result.error.empty())
                result.error = "The switch /PASSWORD= needs a password.";
        } else if (StartsWith(argument, "/D=") && !result.uninstall) {
            // The rest of the line as it stands: the folder may hold blanks.
            std::string rest = Unquoted(arguments.substr(start));
            result.destination = Unquoted(rest.substr(3));
            result.hasDestination = true;
            if (result.destination.empty() && result.error.empty())
                result.error = "The switch /D= needs a folder.";
            break;
        } else if (result.error.empty()) {
            result.error = "Unknown switch: " + argument;
        }
    }
    result.masked += arguments.substr(copied);
    return result;
}

std::string MaskPassword(const std::string& arguments) {
    return ParseCommandLine(arguments).masked;
}

std::string RawArguments() {
    const std::string line = GetCommandLineA();
    std::size_t at = 0;
    // The program's name: quoted, or up to the first blank.
    if (!line.empty() && line[0] == '"') {
        at = line.find('"', 1);
        at = at == std::string::npos ? line.size() : at + 1;
    } else {
        while (at < line.size() && !IsBlank(line[at])) ++at;
    }
    while (at < line.size() && IsBlank(line[at])) ++at;
    return line.substr(at);
}
