// Administrator rights. The program asks for none up front (its manifest
// says asInvoker): an install just for the current user needs none, and an
// install or uninstall for all users that runs without them starts the
// program again with them ("runas", which shows the system's question), with
// the same command line, and ends with that run's exit code.
#pragma once

#include <string>

#include "app/commandline.h"
#include "cmfunit/logfile.h"

// Whether this process has administrator rights: elevated, or on a Windows
// that does not separate them (before Vista), where it runs with what it has.
bool IsElevated();

// Whether a run for all users (`forUser` false) must start again elevated:
// only when it is not yet, and not while the wizard still asks for whom
// (`scopeOpen`): that page decides once answered.
inline bool NeedsElevation(bool forUser, bool scopeOpen, bool elevated) {
    return !forUser && !scopeOpen && !elevated;
}

// The command line's arguments for the run started again, in UTF-8: as
// given (`line.masked`), each /PASSWORD= with `password` (UTF-8) in place of
// its mask, or left out when the password is no longer held, and `extra` (a
// switch, or "") added before a /D=, which must stay last.
std::string ElevatedArguments(const CommandLine& line, const std::string& password,
                              const char* extra);

// Starts `programPath` again elevated with `arguments` (UTF-8), waits for it and
// returns its exit code. The log is closed for the other run to write.
// When elevation is refused (or the program cannot start) the log is written
// anew with the reason, which the wizard also shows in a box, and the exit
// code is 1.
int RunElevated(const std::string& programPath, const std::string& arguments, TLogFile* log,
                bool interactive);
