// Runs an installer as a user would and reports how it ended: an error box,
// the finish page, a silent end, or a wizard left on its installing page.
// Shared by the tests that feed the program damaged installers and faults.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

inline constexpr char kNoInstallFiles[] = "No install files attached!";
inline constexpr char kDamagedInstaller[] = "The installer is damaged. Please download it again.";
inline constexpr char kInstallFailed[] = "An error occurred during the installation process.";

struct InstallRun {
    bool started = false;
    bool wizardShown = false;  // the wizard window appeared
    std::string welcomeTitle;  // the first page's title, as the wizard showed it
    bool licencePageShown = false;
    bool boxShown = false;
    std::string boxCaption, boxText;
    bool finishPage = false;
    // Still on the installing page, without a message, when the wait ran out;
    // the run then cancels (answering Yes) to end the program.
    bool stuck = false;
    bool ended = false;  // the process ended once answered
    DWORD exitCode = 0xFFFFFFFF;
};

// Starts `exe`, takes the wizard (when it appears) through the licence and
// destination pages with `dest` typed in (going on into a folder that holds
// files), and waits up to `outcomeWaitMs` on the installing page for an
// error box or the finish page. The box is answered, the finish page left
// with "launch" and "readme" unticked.
InstallRun RunInstaller(const std::string& exe, const std::string& dest, DWORD outcomeWaitMs);

}  // namespace e2e
