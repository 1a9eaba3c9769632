#include "app/commandline.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "cmfunit/text.h"
#include "cmfunit/unicode.h"

const char kUsageText[] =
    "Usage: setup.exe [/S | /passive] [/ALLUSERS | /CURRENTUSER] [/LOG=FILE] [/PASSWORD=TEXT] "
    "[/D=FOLDER]\n"
    "\n"
    "/S, /quiet or /VERYSILENT\tInstall without any window: the licence counts as accepted, the "
    "default folder is used unless /D= names one, and nothing is started at the end.\n"
    "/passive or /SILENT\tShow only the progress of the install and end by itself.\n"
    "/ALLUSERS or /CURRENTUSER\tFor all users, or just for you.\n"
    "/LOG=FILE\tWrite a log of the install to FILE.\n"
    "/PASSWORD=TEXT\tThe password of a protected installer.\n"
    "/D=FOLDER or /DIR=FOLDER\tInstall into FOLDER (last on the line; may hold blanks).\n"
    "/SUPPRESSMSGBOXES, /NORESTART\tAccepted; Windows is never restarted.\n"
    "/?\t\tShow this text.\n"
    "\n"
    "Exit codes: 0 installed, 1 could not begin, 2 cancelled before the install, "
    "4 the install failed, 5 cancelled during the install, 7 cannot go on (a newer version is "
    "installed, or 64-bit Windows is needed), 3010 done but Windows must restart.\n"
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

// Equal length plus equal prefix makes this a whole-word comparison that ignores letter case.
bool Is(const std::string& text, const char* word) {
    return text.size() == std::char_traits<char>::length(word) && StartsWith(text, word);
}

// Trailing blanks go first, so that a closing quote before them is seen as the last character. One
// pair of quotes is removed at most, and a lone quote stays.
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
        if (line[at] == '"' && quoted && at + 1 < line.size() && line[at + 1] == '"') {
            // Two quotes inside quotes are one quote of the value (a password
            // may hold one); the quoted part goes on.
            argument.push_back('"');
            ++at;
        } else if (line[at] == '"') {
            quoted = !quoted;
        } else {
            argument.push_back(line[at]);
        }
    }
    return argument;
}

}  // namespace

namespace {

// The switches this program knows, as they may stand inside a /D= value
// that swallowed them: "=" ones with any value, the others alone.
const char* const kValueSwitches[] = {"/LOG=", "/PASSWORD=", "/D=", "/DIR="};
const char* const kWordSwitches[] = {
    "/S", "/quiet",      "/passive", "/ALLUSERS",         "/CURRENTUSER",
    "/?", "/VERYSILENT", "/SILENT",  "/SUPPRESSMSGBOXES", "/NORESTART"};

// The switches that ask for a run without questions, as other installers
// spell them too: deployment tools send these.
bool AsksSilent(const std::string& word) {
    return Is(word, "/S") || Is(word, "/quiet") || Is(word, "/VERYSILENT");
}
bool AsksPassive(const std::string& word) { return Is(word, "/passive") || Is(word, "/SILENT"); }

// The run a line not understood asks for, read from its words alone: a
// silent run stays silent even when the switch is swallowed by a /D= or a
// stray quote, so that no box waits for a user who is not there.
RunMode ModeAskedBy(const std::string& line, bool uninstall) {
    RunMode mode = RunMode::Interactive;
    for (std::size_t at = 0; at < line.size();) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        std::string word;
        for (; at < line.size() && !IsBlank(line[at]); ++at)
            if (line[at] != '"') word.push_back(line[at]);
        if (AsksSilent(word)) return RunMode::Silent;
        if (AsksPassive(word) && !uninstall) mode = RunMode::Passive;
    }
    return mode;
}

// The known switch that begins at `text[at]`, or "".
std::string SwitchAt(const std::string& text, std::size_t at) {
    const std::string rest = text.substr(at);
    for (const char* name : kValueSwitches)
        if (StartsWith(rest, name)) return name;
    for (const char* name : kWordSwitches) {
        const std::size_t length = std::char_traits<char>::length(name);
        // A word switch counts only when a blank or the end follows, so a folder part such as
        // "/Setup" is not taken for /S.
        if (StartsWith(rest, name) && (rest.size() == length || IsBlank(rest[length]))) return name;
    }
    return {};
}

// A known switch after a blank in a /D= value: the user meant it as a
// switch, and it must not become part of a folder name (nor a password part
// of the log's destination).
std::string SwitchInside(const std::string& value) {
    // Starts at 1 because the character before is looked at. In "C:\a /S" the blank is at 4, so
    // the switch is found at 5.
    for (std::size_t at = 1; at < value.size(); ++at)
        if (IsBlank(value[at - 1]))
            if (std::string name = SwitchAt(value, at); !name.empty()) return name;
    return {};
}

void SetError(CommandLine& line, const std::string& message) {
    // The first message wins; later ones are often only consequences of it.
    if (line.error.empty()) line.error = message;
}

}  // namespace

CommandLine::CommandLine() = default;

CommandLine ParseCommandLine(const std::string& arguments) {
    CommandLine result;
    result.masked = MaskPassword(arguments, &result.withoutPassword);
    std::size_t quotes = 0;
    for (const char c : arguments) quotes += c == '"';
    if (quotes % 2 != 0) SetError(result, "The command line has a quote without its closing one.");
    std::size_t at = 0;
    bool first = true;
    bool modeGiven = false;
    while (at < arguments.size()) {
        while (at < arguments.size() && IsBlank(arguments[at])) ++at;
        if (at >= arguments.size()) break;
        const std::size_t start = at;
        const std::string argument = NextArgument(arguments, at);
        if (first && argument == "-ui") {
            result.uninstall = true;
            first = false;
            while (at < arguments.size() && IsBlank(arguments[at])) ++at;
            std::size_t after = at;
            const std::string name = NextArgument(arguments, after);
            if (!name.empty() && name[0] == '/') {
                // The name was left out: the switch is read as a switch.
                SetError(result,
                         Concat({"The switch -ui needs the installed program's name before ", name,
                                 "."}));
                continue;
            }
            result.uninstallName = name;
            at = after;
            continue;
        }
        first = false;
        if (argument.empty() || argument[0] != '/') continue;  // not a switch

        auto setMode = [&](RunMode mode) {
            if (modeGiven && result.mode != mode)
                SetError(result, Concat({"The switch ", argument, " contradicts an earlier one."}));
            result.mode = mode;
            modeGiven = true;
        };
        if (AsksSilent(argument)) {
            setMode(RunMode::Silent);
        } else if (Is(argument, "/SUPPRESSMSGBOXES") || Is(argument, "/NORESTART")) {
            // Understood as they stand: without a window there are no boxes,
            // and this program never restarts Windows.
        } else if (Is(argument, "/ALLUSERS") || Is(argument, "/CURRENTUSER")) {
            const ScopeSwitch scope =
                argument.size() == 9 ? ScopeSwitch::AllUsers : ScopeSwitch::CurrentUser;
            if (result.scope != ScopeSwitch::None && result.scope != scope)
                SetError(result, Concat({"The switch ", argument, " contradicts an earlier one."}));
            result.scope = scope;
        } else if (StartsWith(argument, "/ORIGINAL=") && result.uninstall) {
            result.original = argument.substr(10);
        } else if (AsksPassive(argument) && !result.uninstall) {
            setMode(RunMode::Passive);
        } else if (Is(argument, "/?") && !result.uninstall) {
            result.showUsage = true;
        } else if (StartsWith(argument, "/LOG=")) {
            result.logFile = argument.substr(5);
            if (result.logFile.empty()) SetError(result, "The switch /LOG= needs a file name.");
        } else if (StartsWith(argument, "/PASSWORD=")) {  // the uninstaller passes it over
            WipeText(result.password);
            result.password = argument.substr(10);
            if (result.password.empty())
                SetError(result, "The switch /PASSWORD= needs a password.");
        } else if ((StartsWith(argument, "/D=") || StartsWith(argument, "/DIR=")) &&
                   !result.uninstall) {
            // The rest of the line as it stands: the folder may hold blanks.
            const std::string name = argument.substr(0, argument.find('=') + 1);
            std::string rest = Unquoted(arguments.substr(start));
            result.destination = Unquoted(rest.substr(name.size()));
            result.hasDestination = true;
            if (result.destination.empty())
                SetError(result, Concat({"The switch ", name, " needs a folder."}));
            if (const std::string inside = SwitchInside(result.destination); !inside.empty())
                SetError(result, Concat({"The folder of ", name, " holds the switch ", inside, ": ",
                                         name, " must come last on the line."}));
            break;
        } else {
            SetError(result, Concat({"Unknown switch: ", argument}));
        }
    }
    if (!result.error.empty() && result.mode == RunMode::Interactive)
        result.mode = ModeAskedBy(arguments, result.uninstall);
    return result;
}

// Builds both texts in one pass. From /S "/PASSWORD=a b" /LOG=x the masked text is /S
// "/PASSWORD=*****" /LOG=x, and the dropped one keeps /S and /LOG=x with both blanks between them.
std::string MaskPassword(const std::string& arguments, std::string* dropped) {
    // Every /PASSWORD= wherever it stands, inside another switch's value too,
    // up to the end of its argument (a blank outside quotes).
    std::string masked, without;
    bool quoted = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        if (!StartsWith(arguments.substr(at, 10), "/PASSWORD=")) {
            quoted ^= arguments[at] == '"';
            masked.push_back(arguments[at]);
            without.push_back(arguments[at]);
            continue;
        }
        masked += "/PASSWORD=*****";
        // The quote that opened it: closed again, or gone with it.
        if (quoted) {
            masked.push_back('"');
            without.pop_back();
        }
        for (at += 10; at < arguments.size() && (quoted || !IsBlank(arguments[at])); ++at)
            quoted ^= arguments[at] == '"';
        // Steps back onto the argument's last character, since the outer loop's ++at follows. The
        // blank that ended the argument is then copied like any other text.
        --at;
    }
    if (dropped) *dropped = std::move(without);
    return masked;
}

std::string RawArguments() {
    const wchar_t* wide = GetCommandLineW();
    std::string line = WideToUtf8(wide, std::wcslen(wide));
    std::size_t at = 0;
    // The program's name: quoted, or up to the first blank.
    if (!line.empty() && line[0] == '"') {
        at = line.find('"', 1);
        // Without a closing quote the whole line counts as the program's name, and the arguments
        // come out empty.
        at = at == std::string::npos ? line.size() : at + 1;
    } else {
        while (at < line.size() && !IsBlank(line[at])) ++at;
    }
    while (at < line.size() && IsBlank(line[at])) ++at;
    std::string arguments = line.substr(at);
    // This copy still holds any password in full; only the returned text is to carry it on.
    WipeText(line);
    return arguments;
}

namespace {

// Overwrites the value of every /PASSWORD= in a zero-ended line with '*'.
template <typename Char>
void MaskInPlace(Char* line) {
    static const char kSwitch[] = "/PASSWORD=";
    for (std::size_t at = 0; line != nullptr && line[at] != 0; ++at) {
        std::size_t k = 0;
        for (; kSwitch[k] != 0; ++k) {
            // The comparison stops at the first mismatch, and the ending zero is one, so it does
            // not read past the end of the line.
            Char c = line[at + k];
            if (c >= 'a' && c <= 'z') c = static_cast<Char>(c - 'a' + 'A');
            if (c != static_cast<Char>(kSwitch[k])) break;
        }
        if (kSwitch[k] != 0) continue;
        std::size_t end = at + k;
        const bool quoted = line[end] == '"';
        if (quoted) ++end;
        for (; line[end] != 0 && line[end] != '"' &&
               (quoted || !IsBlank(static_cast<char>(line[end])));
             ++end)
            line[end] = '*';
        // The loop's ++at then lands on the character that ended the value. If that is the ending
        // zero, the loop stops there.
        at = end - 1;
    }
}

}  // namespace

// The wide and the narrow command line are separate buffers, so each is masked. RawArguments reads
// the wide one and would find asterisks after this.
void WipeSystemCommandLine() {
    MaskInPlace(GetCommandLineW());
    MaskInPlace(GetCommandLineA());
}

CommandLine InCodePage(CommandLine line) {
    const unsigned codePage = GetACP();
    line.error = Utf8ToAnsi(line.error);
    for (std::string* text : {&line.uninstallName, &line.destination, &line.logFile, &line.masked,
                              &line.withoutPassword}) {
        std::string converted;
        // Never a "?" in a path: a name the code page cannot hold is refused.
        if (!ConvertText(CP_UTF8, codePage, *text, converted) && line.error.empty())
            line.error = Concat({"\"", converted, "\" cannot be used: this Windows cannot hold ",
                                 "the characters written here as U+ numbers in its code page."});
        *text = std::move(converted);
    }
    return line;
}
