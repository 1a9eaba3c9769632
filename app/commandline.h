// The command line of setup.exe and of its uninstaller copy:
//
//   setup.exe [/S | /quiet | /VERYSILENT | /passive | /SILENT] [/ALLUSERS | /CURRENTUSER]
//             [/LOG=FILE] [/PASSWORD=TEXT] [/SUPPRESSMSGBOXES] [/NORESTART] [/?]
//             [/D=PATH | /DIR=PATH]
//   orvui.exe -ui NAME [/CURRENTUSER] [/S | /quiet | /VERYSILENT] [/LOG=FILE]
//
// Switches ignore letter case and come in any order, except /D=, which is
// last and takes the rest of the line, blanks and all (quoted or not).
// Arguments that are not switches are passed over, as they always were. The
// whole line is checked before anything is done with it: a line that is not
// understood opens no log file and writes nothing. Such a line that asks for
// a run without questions anywhere on it keeps that mode, so that its error
// goes to the log and no box waits for a user who is not there.
#pragma once

#include <string>

enum class RunMode {
    Interactive,  // the wizard, with its questions and boxes
    Passive,      // only the progress is shown; no questions, no boxes
    Silent,       // no window at all
};

// For whom to install, when the product leaves the choice.
enum class ScopeSwitch {
    None,
    AllUsers,     // /ALLUSERS
    CurrentUser,  // /CURRENTUSER; for the uninstaller: the install is the user's
};

struct CommandLine {
    // Made in one place: the members' set-up is not repeated at every
    // place one is made.
    [[gnu::noinline]] CommandLine();

    bool uninstall = false;  // "-ui" first
    // The argument after it: the product's identity (an install made before
    // identities: its main program's name).
    std::string uninstallName;
    RunMode mode = RunMode::Interactive;
    bool showUsage = false;  // /?
    ScopeSwitch scope = ScopeSwitch::None;
    // The uninstaller's copy in the temporary folder: how to reach the
    // uninstaller that started it (/ORIGINAL=, see app/uninstallcopy.h).
    std::string original;
    bool hasDestination = false;
    std::string destination;  // /D=
    std::string logFile;      // /LOG=
    std::string password;     // /PASSWORD=, for an enciphered installer (UTF-8)
    // The arguments as the log shows them (see MaskPassword).
    std::string masked;
    // The arguments without their /PASSWORD= switches, for a run started
    // again with them (app/elevation.h).
    std::string withoutPassword;
    // An unknown or malformed switch, named for the user; empty when all
    // were understood.
    std::string error;
};

// `arguments` is the raw command line after the program's own name.
CommandLine ParseCommandLine(const std::string& arguments);

// `arguments` as the log shows them: every /PASSWORD= switch written as
// /PASSWORD=***** (five asterisks, whatever the password's length). When
// given, `dropped` gets them without those switches, each gone with the
// quote that opened it.
std::string MaskPassword(const std::string& arguments, std::string* dropped = nullptr);

// The raw command line after the program's name, as UTF-8: GetCommandLineW
// without its first argument. Whatever the code page, a password comes
// through whole. The paths it names are for the program's single-byte calls:
// see InCodePage.
std::string RawArguments();

// The command line's texts but the password in the code page the program's
// file calls use (from the UTF-8 of RawArguments). A text that code page
// cannot hold (only where Windows ignores the manifest's UTF-8 setting) gives
// `error`, naming it.
CommandLine InCodePage(CommandLine line);

// Overwrites every password given with /PASSWORD= in the process's own
// copies of its command line, once it is no longer needed.
void WipeSystemCommandLine();

// The usage text /? shows.
extern const char kUsageText[];
