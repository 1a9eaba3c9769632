// The runs with nobody at the screen (/S): no window at all from start to
// end. Every message the wizard would show goes to the log instead, and the
// exit code says how it ended.
#pragma once

#include <string>

#include "app/commandline.h"
#include "cmfunit/logfile.h"

// Installs from the program's own file `programPath`; the licence counts as
// accepted, the destination is the default unless /D= names one, and
// nothing is started at the end.
int RunSilentInstall(const std::string& programPath, CommandLine& line, TLogFile* log);

// Removes the product named on the command line ("-ui NAME /S").
int RunSilentUninstall(const CommandLine& line, TLogFile* log);
