#include "app/startup.h"

#include "app/foldersafety.h"
#include "app/outcome.h"
#include "cmfunit/folders.h"
#include "cmfunit/registry.h"
#include "payload/keyschedule.h"
#include "payload/password.h"
#include "payload/settingsfile.h"
#include "ui/controls.h"
#include "ui/form.h"

namespace {

StartProblem Problem(const std::string& message, bool quietly = false) {
    return StartProblem{true, quietly, message};
}

const char kDamaged[] = "The installer is damaged. Please download it again.";

constexpr unsigned long kQuietCheckMs = 1000;

// The check's window, which the user cannot close.
class CheckForm final : public ui::TForm {
public:
    using TForm::TForm;

protected:
    bool CloseQuery() override { return false; }
};

}  // namespace

CheckProgressWindow::CheckProgressWindow() : start_(GetTickCount()) {}

CheckProgressWindow::~CheckProgressWindow() = default;

void CheckProgressWindow::Report(std::int64_t done, std::int64_t total) {
    if (!form_) {
        if (GetTickCount() - start_ < kQuietCheckMs) return;
        ui::FormArgs args;
        args.caption = ui::Application.Title();
        args.clientWidth = 300;
        args.clientHeight = 70;
        form_ = std::make_unique<CheckForm>(args);
        label_ = std::make_unique<ui::TLabel>(
            *form_, ui::ControlArgs{.text = "Checking the installer...", .left = 12, .top = 12});
        bar_ = std::make_unique<ui::TProgressBar>(
            *form_, ui::ControlArgs{.width = 276, .height = 18, .left = 12, .top = 38});
        form_->Show();
    }
    bar_->SetPosition(static_cast<int>(done * 100 / total));
    ui::Application.ProcessMessages();
}

StartProblem LoadInstallStart(const std::string& programPath, TInstallSettings& settings,
                              std::string& licence, std::string& baseFolder,
                              IntegrityProgress* progress) {
    InstallerExtent extent;
    switch (LoadInstallSettings(programPath, settings, licence, &extent)) {
    case SettingsOutcome::Loaded:
        break;
    case SettingsOutcome::CannotOpen:
        return Problem("The installer file " + programPath + " cannot be opened.", true);
    case SettingsOutcome::TooShort:
        return Problem("The installer file " + programPath + " is damaged: it is too short.", true);
    case SettingsOutcome::NoMarker:
        return Problem("No install files attached!");
    case SettingsOutcome::Damaged:
        return Problem(kDamaged);
    }
    if (CheckIntegrity(programPath, extent, settings, progress) == IntegrityOutcome::Damaged)
        return Problem(kDamaged);
    const Result<std::string> programFiles = GetProgramFilesPath();
    if (!programFiles.Ok()) return Problem(programFiles.Message());
    baseFolder = programFiles.Value();
    return {};
}

StartProblem UnlockInstaller(const TInstallSettings& settings, const std::string& password,
                             std::unique_ptr<DecipherState>& state) {
    if (password.empty())
        return Problem("This installer is protected by a password: give it with /PASSWORD=.");
    state = std::make_unique<DecipherState>(MakeDecipherState(password));
    if (CheckPassword(settings, *state) == PasswordVerdict::Wrong) {
        state.reset();
        return Problem(kWrongPassword);
    }
    return {};
}

StartProblem LoadUninstallStart(const std::string& mainExeName, UninstallInputs& inputs) {
    inputs.MainExeName = mainExeName;
    const std::string key = std::string(kAppPathsKey) + mainExeName;
    std::string* fields[] = {&inputs.ProductName, &inputs.BaseFolder, &inputs.StartMenuFolder,
                             &inputs.AppDataFolder};
    const char* names[] = {kDisplayNameValue, kPathValue, kStartPathValue, kAppDataValue};
    for (int i = 0; i < 4; ++i) {
        const Result<std::string> value = ReadMachineString(key, names[i], "");
        if (!value.Ok()) return Problem(value.Message());
        *fields[i] = value.Value();
    }
    if (inputs.BaseFolder.empty() || inputs.ProductName.empty())
        return Problem("Could not find uninstall information for this program.");
    if (const Status record = LoadUninstallRecord(inputs); !record.Ok())
        return Problem(record.Message());
    return {};
}

std::string CheckDestination(const std::string& folder) {
    if (folder.empty()) return "No destination folder is given.";
    const bool drive =
        folder.size() >= 3 && folder[1] == ':' && folder[2] == '\\' &&
        ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
    const bool share = folder.rfind("\\\\", 0) == 0;
    if (!drive && !share)
        return "The folder \"" + folder + "\" is not a complete path (such as C:\\Folder).";
    if (folder.find_first_of("<>\"|?*", 0) != std::string::npos ||
        folder.find(':', 2) != std::string::npos)
        return "The folder \"" + folder + "\" is not a valid folder name.";
    if (CanonicalFolder(folder).empty() || !IsDeletableFolder(folder))
        return "The folder \"" + folder +
               "\" cannot be used: it is a drive or a folder of the system, not a product's own "
               "folder.";
    return {};
}
