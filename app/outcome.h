// How a run of the program ends: its exit code, in every mode, and the
// messages that say so.
#pragma once

#include "cmfunit/outcome.h"

class TLogFile;

// Runs without questions: what would end the program with a box (out of
// memory, an internal error) goes to `log` instead, and no box appears.
void ReportFatalTo(TLogFile* log);

// The exit codes, as the README documents them.
enum ExitCode : int {
    kExitInstalled = 0,         // installed or removed (also /?)
    kExitCannotBegin = 1,       // damaged installer, bad switch, unusable folder, ...
    kExitCancelledBefore = 2,   // cancelled before the install began
    kExitFailed = 4,            // the install failed, or the installed folder stayed
    kExitCancelledDuring = 5,   // cancelled during the install
    kExitNewerInstalled = 7,    // cannot go on: a newer version is installed, or a 64-bit
                                // product on 32-bit Windows; nothing changed
    kExitRestartNeeded = 3010,  // done, but files in use wait for Windows to restart
};

inline constexpr char kWrongPassword[] = "The password is not correct.";

// The exit code of an install or uninstall that ended so.
inline int ExitCodeOf(const Outcome& outcome) {
    // In the order of Ending.
    static constexpr short kCodes[] = {kExitInstalled, kExitRestartNeeded,   kExitCannotBegin,
                                       kExitFailed,    kExitCancelledDuring, kExitNewerInstalled};
    return kCodes[static_cast<int>(outcome.Kind())];
}

// "done", "could not begin", ... for the log's last line.
inline const char* OutcomeText(int exitCode) {
    switch (exitCode) {
    case kExitInstalled:
        return "done";
    case kExitCannotBegin:
        return "could not begin";
    case kExitCancelledBefore:
        return "cancelled before the install began";
    case kExitFailed:
        return "failed";
    case kExitCancelledDuring:
        return "cancelled during the install";
    case kExitRestartNeeded:
        return "done; Windows must be restarted to complete it";
    case kExitNewerInstalled:
        return "cannot go on; nothing was changed";
    }
    return "ended";
}
