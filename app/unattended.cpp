#include "app/unattended.h"

#include <windows.h>

#include "app/destination.h"
#include "app/elevation.h"
#include "app/installedproduct.h"
#include "app/outcome.h"
#include "app/startup.h"
#include "app/uninstall.h"
#include "app/userplaces.h"
#include "cmfunit/text.h"
#include "engine/installengine.h"

namespace {

// The engine's host without a window: the completion call ends the wait.
class SilentHost : public EngineHost {
public:
    explicit SilentHost(const TInstallSettings& settings) : settings_(settings) {}
    const TInstallSettings& InstallSettings() const override { return settings_; }
    void ShowProgress(int) override {}
    void InstallDone() override {
        done_ = true;
        PostQuitMessage(0);  // wakes the loop below
    }
    // Runs the calls the engine hands to this thread until it is done.
    void WaitForCompletion() {
        MSG msg;
        while (!done_ && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    }

private:
    // Refers into the run's InstallStart, which must outlive the host.
    const TInstallSettings& settings_;
    bool done_ = false;
};

// The uninstall's view without a window: its messages go to the log.
class SilentUninstallView : public UninstallView {
public:
    explicit SilentUninstallView(TLogFile* log) : log_(log) {}
    void ShowUninstalling(const std::string&, const std::string& label) override {
        LogLine(log_, label);
    }
    HWND OwnerWindow() override { return nullptr; }
    void ShowErrorBox(const std::string& text) override { LogLine(log_, {"error: ", text}); }
    void ShowUninstallFinished() override {}
    bool Silent() const override { return true; }
    // Programs holding files are closed, and files still in use deleted
    // when Windows restarts (the defaults).
    void WaitsForRestart(const std::string& path) override {
        LogLine(log_, {path, " is in use: deleted when Windows restarts"});
    }

private:
    TLogFile* log_;
};

}  // namespace

int RunSilentInstall(const std::string& programPath, CommandLine& line, TLogFile* log) {
    InstallStart start;
    if (const Status begun = BeginInstall(programPath, line, log, start); !begun.Ok()) {
        LogLine(log, {"error: ", begun.Message()});
        return start.exitCode;
    }
    if (start.elevate)
        return RunElevated(programPath, ElevatedArguments(line, line.password, ""), log, false);
    LogLine(log, {"destination ", start.destination});
    if (FolderHoldsOtherFiles(start.destination, start.installedFolder))
        LogLine(log, ExistingFolderNote(start.destination));

    SilentHost host(start.installer.settings);
    tinstallengine engine(host, std::move(start.decipher));
    engine.Log = log;
    if (!engine.SetUp(start.installer)) {
        LogLine(log, {"error: ", kInstallError, " (the archive cannot be read)"});
        return kExitCannotBegin;
    }
    engine.DestFolder = start.destination;
    if (start.forUser && IsElevated()) engine.EarlierLineOutside = FirstLineOutsideThisUser;
    engine.Resume();
    host.WaitForCompletion();
    engine.WaitFor();
    const Outcome& ended = engine.Ended();
    if (!ended.Succeeded()) LogLine(log, {"error: ", ended.Message()});
    return ExitCodeOf(ended);
}

int RunSilentUninstall(const CommandLine& line, TLogFile* log) {
    UninstallInputs inputs;
    if (const Status found =
            LoadUninstallStart(line.uninstallName, line.scope == ScopeSwitch::CurrentUser, inputs);
        !found.Ok()) {
        LogLine(log, {"error: ", found.Message()});
        return kExitCannotBegin;
    }
    LogLine(log, {"uninstalling ", inputs.ProductName, " from ", inputs.BaseFolder});
    EndLogInside(log, inputs.BaseFolder);
    SilentUninstallView view(log);
    const Outcome ended = RunUninstall(inputs, view);
    if (!ended.Succeeded()) {
        if (!ended.Message().empty()) LogLine(log, {"error: ", ended.Message()});
        LogLine(log, {"error: the installed folder ", inputs.BaseFolder,
                      " could not be deleted; nothing else was removed"});
    }
    return ExitCodeOf(ended);
}
