// The uninstall of an install just for the current user removes its own
// uninstaller too, which a running program cannot delete. So the uninstaller
// started from its folder (the original) copies itself into a folder of
// random name that it makes in the temporary folder, runs the copy with its
// own command line and waits. The copy
// removes the product, tells the original its exit code, waits for it to
// end, deletes it and its folder, and has itself deleted when Windows
// restarts. The original ends with the copy's exit code, so that whoever
// ran the uninstall command line learns how it went.
//
// They meet through the switch /ORIGINAL=PIPE:PROCESS:SECRETPIPE:SECRET on
// the copy's command line: handles the copy inherits (the pipe's end it
// writes the exit code to, the original's process, which it waits for, and
// a pipe the original wrote a random secret to) and that secret. Anyone can
// type the switch, so the copy takes it only when the pipe it names holds
// the secret the line names: only the original knows it, and no other way
// of starting the program (an elevated restart included) passes handles on.
#pragma once

#include <string>

// The original: starts the copy of `programPath` with `arguments` and
// returns the exit code it reports; -1 when no copy could be made or
// started (then this program uninstalls in place, and its own file stays).
int RunUninstallCopy(const std::string& programPath, const std::string& arguments);

// The copy, before anything else: true when `original` (the switch's value)
// comes from the original that started this program.
bool StartedByOriginal(const std::string& original);

// The copy, once the uninstall ended with `exitCode`: tells the original
// (`original` is the switch's value), waits up to half a minute for it to
// end and deletes `leftover`, the uninstaller the uninstall could not delete
// ("" when none), with its folder; then has its own file `programPath`
// deleted when Windows restarts, and its folder after it.
void FinishUninstallCopy(const std::string& original, int exitCode, const std::string& leftover,
                         const std::string& programPath);
