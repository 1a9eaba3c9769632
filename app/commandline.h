// The command line of setup.exe and of its uninstaller copy:
//
//   setup.exe [/S | /quiet | /passive] [/LOG=FILE] [/PASSWORD=TEXT] [/?] [/D=PATH]
//   orvui.exe -ui NAME [/S | /quiet] [/LOG=FILE]
//
// Switches ignore letter case and come in any order, except /D=, which is
// last and takes the rest of the line, blanks and all (quoted or not).
// Arguments that are not switches are passed over, as they always were.
#pragma once

#include <string>

enum class RunMode {
    Interactive,  // the wizard, with its questions and boxes
    Passive,      // only the progress is shown; no questions, no boxes
    Silent,       // no window at all
};

struct CommandLine {
    bool uninstall = false;     // "-ui" first
    std::string uninstallName;  // the argument after it: the main program's name
    RunMode mode = RunMode::Interactive;
    bool showUsage = false;  // /?
    bool hasDestination = false;
    std::string destination;  // /D=
    std::string logFile;      // /LOG=
    std::string password;     // /PASSWORD=, for an enciphered installer
    // The arguments as the log shows them (see MaskPassword).
    std::string masked;
    // An unknown or malformed switch, named for the user; empty when all
    // were understood.
    std::string error;
};

// `arguments` is the raw command line after the program's own name.
CommandLine ParseCommandLine(const std::string& arguments);

// `arguments` as the log shows them: every /PASSWORD= switch written as
// /PASSWORD=***** (five asterisks, whatever the password's length).
std::string MaskPassword(const std::string& arguments);

// The raw command line after the program's name: GetCommandLineA without
// its first argument.
std::string RawArguments();

// The usage text /? shows.
extern const char kUsageText[];
