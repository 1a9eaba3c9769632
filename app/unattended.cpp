#include "app/unattended.h"

#include <windows.h>

#include "app/destination.h"
#include "app/installedproduct.h"
#include "app/outcome.h"
#include "app/startup.h"
#include "app/uninstall.h"
#include "cmfunit/text.h"
#include "engine/installengine.h"
#include "payload/password.h"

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
    void ShowErrorBox(const std::string& text) override { LogLine(log_, "error: " + text); }
    void ShowUninstallFinished() override {}
    bool Silent() const override { return true; }
    // Programs holding files are closed, and files still in use deleted
    // when Windows restarts (the defaults).
    void WaitsForRestart(const std::string& path) override {
        LogLine(log_, path + " is in use: deleted when Windows restarts");
        restartNeeded = true;
    }
    bool restartNeeded = false;

private:
    TLogFile* log_;
};

}  // namespace

int RunSilentInstall(const std::string& programPath, const CommandLine& line, TLogFile* log) {
    TInstallSettings settings{};
    std::string licence, baseFolder;
    const StartProblem problem = LoadInstallStart(programPath, settings, licence, baseFolder);
    if (problem.found) {
        LogLine(log, "error: " + problem.message);
        return kExitCannotBegin;
    }
    LogLine(log, "product " + settings.ProductName.Get() + " " + settings.Version.Get());
    const InstalledProduct installed = FindInstalledProduct(settings);
    if (const std::string newer = RefuseDowngrade(settings, installed); !newer.empty()) {
        LogLine(log, "error: " + newer);
        return kExitNewerInstalled;
    }
    std::unique_ptr<DecipherState> decipher;
    if (IsEnciphered(programPath, settings)) {
        const StartProblem locked = UnlockInstaller(settings, line.password, decipher);
        if (locked.found) {
            LogLine(log, "error: " + locked.message);
            return kExitCannotBegin;
        }
    }
    const std::string destination = line.hasDestination ? line.destination
                                    : installed.location.empty()
                                        ? StripBackslash(baseFolder) + settings.DefaultFolder.Get()
                                        : installed.location;
    if (line.hasDestination) {
        const std::string why = CheckDestination(destination);
        if (!why.empty()) {
            LogLine(log, "error: " + why);
            return kExitCannotBegin;
        }
    }
    LogLine(log, "destination " + destination);
    if (FolderHoldsFiles(destination)) LogLine(log, ExistingFolderNote(destination));

    SilentHost host(settings);
    tinstallengine engine(host, std::move(decipher));
    engine.Log = log;
    if (!engine.SetUp()) {
        LogLine(log, std::string("error: ") + kInstallError + " (the archive cannot be read)");
        return kExitCannotBegin;
    }
    engine.DestFolder = destination;
    engine.Resume();
    host.WaitForCompletion();
    engine.WaitFor();
    if (engine.Failed) {
        LogLine(log, std::string("error: ") + kInstallError);
        return kExitFailed;
    }
    return engine.RestartNeeded ? kExitRestartNeeded : kExitInstalled;
}

int RunSilentUninstall(const CommandLine& line, TLogFile* log) {
    UninstallInputs inputs;
    const StartProblem problem = LoadUninstallStart(line.uninstallName, inputs);
    if (problem.found) {
        LogLine(log, "error: " + problem.message);
        return kExitCannotBegin;
    }
    LogLine(log, "uninstalling " + inputs.ProductName + " from " + inputs.BaseFolder);
    SilentUninstallView view(log);
    if (!RunUninstall(inputs, view)) {
        LogLine(log, "error: the installed folder " + inputs.BaseFolder +
                         " could not be deleted; nothing else was removed");
        return kExitFailed;
    }
    return view.restartNeeded ? kExitRestartNeeded : kExitInstalled;
}
