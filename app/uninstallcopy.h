// The uninstall of an install just for the current user removes its own
// uninstaller too, which a running program cannot delete. So the uninstaller
// started from its folder (the original) copies itself to the temporary
// folder, runs the copy with its own command line and waits. The copy
// removes the product, tells the original its exit code, waits for it to
// end, deletes it and its folder, and has itself deleted when Windows
// restarts. The original ends with the copy's exit code, so that whoever
// ran the uninstall command line learns how it went.
//
// They meet through the switch /ORIGINAL=PIPE:PROCESS on the copy's command
// line: two handles the copy inherits, the pipe's end it writes the exit
// code to and the original's process, which it waits for.
#pragma once

#include <string>

// The original: starts the copy of `programPath` with `arguments` and
// returns the exit code it reports; -1 when no copy could be made or
// started (then this program uninstalls in place, and its own file stays).
int RunUninstallCopy(const std::string& programPath, const std::string& arguments);

// The copy, once the uninstall ended with `exitCode`: tells the original
// (`original` is the switch's value), waits up to half a minute for it to
// end and deletes `leftover`, the uninstaller the uninstall could not delete
// ("" when none), with its folder; then has its own file `programPath`
// deleted when Windows restarts.
void FinishUninstallCopy(const std::string& original, int exitCode, const std::string& leftover,
                         const std::string& programPath);
