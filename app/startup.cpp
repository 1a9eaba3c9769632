#include "app/startup.h"

#include "app/architecture.h"
#include "app/destination.h"
#include "app/elevation.h"
#include "app/foldersafety.h"
#include "app/installedproduct.h"
#include "app/installertexts.h"
#include "app/outcome.h"
#include "cmfunit/folders.h"
#include "cmfunit/registry.h"
#include "cmfunit/text.h"
#include "cmfunit/unicode.h"
#include "payload/keyschedule.h"
#include "payload/password.h"
#include "payload/settingsfile.h"
#include "ui/controls.h"
#include "ui/form.h"

namespace {

const char kDamaged[] = "The installer is damaged. Please download it again.";

// A check that ends within this many milliseconds shows no window.
constexpr unsigned long kQuietCheckMs = 1000;

// The check's window, which the user cannot close.
class CheckForm final : public ui::TForm {
public:
    using TForm::TForm;

protected:
    // Report goes on using the form and its controls on later calls, so a close request is
    // refused.
    bool CloseQuery() override { return false; }
};

}  // namespace

// The quiet time counts from construction, not from the first report.
CheckProgressWindow::CheckProgressWindow() : start_(GetTickCount()) {}

CheckProgressWindow::~CheckProgressWindow() = default;

// The window is built by the first report that comes after the quiet time; earlier ones return
// without a trace. The unsigned subtraction stays right when the tick count wraps: start
// 4294967000 and now 704 give 1000, and the window appears.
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
    bar_->SetPosition(ScaledShare(done, total, 100));
    // Pending messages are handled here so that the window is painted while the caller is still
    // busy checking.
    ui::Application.ProcessMessages();
}

// The folder setting is appended as it stands, so it must bring its own leading backslash:
// "C:\Program Files\" and "\Product" give "C:\Program Files\Product".
std::string DefaultDestination(const std::string& baseFolder, const TInstallSettings& settings) {
    return StripBackslash(baseFolder) + settings.DefaultFolder.Get();
}

namespace {

// Also when this program runs as a 32-bit process on 64-bit Windows.
bool IsWindows64() {
#ifdef _WIN64
    return true;
#else
    // Stays FALSE if the call fails, so the system then counts as 32-bit.
    BOOL wow = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow) && wow;
#endif
}

Status OpenInstallStart(const std::string& programPath, InstallStart& start,
                        IntegrityProgress* progress) {
    switch (OpenInstaller(programPath, start.installer, progress)) {
    case OpenOutcome::CannotOpen:
        start.quiet = true;
        return Error{Concat({"The installer file ", programPath, " cannot be opened."})};
    case OpenOutcome::TooShort:
        start.quiet = true;
        return Error{Concat({"The installer file ", programPath, " is damaged: it is too short."})};
    case OpenOutcome::NoMarker:
        return Error{"No install files attached!"};
    case OpenOutcome::Damaged:
    case OpenOutcome::NotIntact:
        return Error{kDamaged};
    default:
        // An archive that cannot be read is found by the engine's set-up,
        // after the pages, as it always was.
        break;
    }
    if (Status texts = ReadInstallerTexts(start.installer); !texts.Ok()) return texts;
    // Before any key or folder is read: an x64 product is found, installed
    // and recorded in the 64-bit places.
    const bool x64 = IsX64Product(start.installer.settings);
    if (const char* refusal = ArchitectureRefusal(start.installer.settings, IsWindows64())) {
        start.exitCode = kExitNewerInstalled;  // cannot go on: nothing changed
        return Error{refusal};
    }
    if (x64) SetProductRegistryView(KEY_WOW64_64KEY);
    return {};
}

}  // namespace

InstallStart::InstallStart() = default;

Status BeginInstall(const std::string& programPath, CommandLine& line, TLogFile* log,
                    InstallStart& start, IntegrityProgress* progress) {
    if (Status opened = OpenInstallStart(programPath, start, progress); !opened.Ok()) return opened;
    const TInstallSettings& settings = start.installer.settings;
    LogLine(
        log,
        {"installer ", programPath, " read (", IntToText(start.installer.size),
         " bytes, integrity ",
         start.installer.integrity == IntegrityOutcome::Intact ? "checked" : "not recorded", ")"});
    LogLine(log, {"product ", settings.ProductName.Get(), " ", settings.Version.Get()});
    // A scope switch may only choose what the product allows.
    const std::uint8_t scope = ProductScope(settings);
    bool forUser = scope == kScopeUser;
    if (line.scope != ScopeSwitch::None) {
        const bool asked = line.scope == ScopeSwitch::CurrentUser;
        if (scope != kScopeEither && asked != forUser)
            return Error{Concat({asked ? kCurrentUserSwitch : kAllUsersSwitch,
                                 " cannot be used with ", settings.ProductName.View(), "."})};
        forUser = asked;
    }
    if (Status chosen = ChooseScope(start, line, forUser); !chosen.Ok()) return chosen;
    if (line.hasDestination)
        if (Status usable = CheckDestination(line.destination); !usable.Ok()) return usable;
    if (line.hasDestination)
        if (std::string tooLong = PathTooLong(line.destination, start.installer.entries);
            !tooLong.empty())
            return Error{std::move(tooLong)};
    if (line.mode == RunMode::Interactive) return {};
    start.elevate = NeedsElevation(start.forUser, false, IsElevated());
    if (!start.elevate && start.Enciphered()) return UnlockInstaller(start, line.password);
    return {};
}

// Sets the registry root before FindInstalledProduct, which is given no scope of its own. A later
// call with the other scope replaces the root, base folder and destination. After an error the
// root and forUser are already changed, while destination still has its earlier value, so the
// record must not be used as it is.
Status ChooseScope(InstallStart& start, const CommandLine& line, bool forUser) {
    const TInstallSettings& settings = start.installer.settings;
    start.forUser = forUser;
    SetProductRegistryRoot(forUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    Result<std::string> programFiles = forUser                  ? GetUserProgramFilesPath()
                                       : IsX64Product(settings) ? GetProgramFiles64Path()
                                                                : GetProgramFilesPath();
    if (!programFiles.Ok()) return Error{programFiles.Message()};
    start.baseFolder = programFiles.Value();
    const InstalledProduct installed = FindInstalledProduct(settings);
    if (std::string newer = RefuseDowngrade(settings, installed); !newer.empty()) {
        start.exitCode = kExitNewerInstalled;
        return Error{std::move(newer)};
    }
    start.installedFolder = installed.location;
    // A folder from the command line wins, then the folder of the installed product, so that an
    // update lands in place, then the default.
    start.destination = line.hasDestination ? line.destination
                        : installed.location.empty()
                            ? DefaultDestination(start.baseFolder, settings)
                            : installed.location;
    return {};
}

// The password is wiped once the tables are made from it, right or wrong, so another try needs it
// given anew. After a wrong one the tables are dropped too.
Status UnlockInstaller(InstallStart& start, std::string& password) {
    if (password.empty())
        return Error{"This installer is protected by a password: give it with /PASSWORD="};
    start.decipher = std::make_unique<DecipherState>(MakeDecipherState(password));
    WipeText(password);
    if (CheckPassword(start.installer.settings, *start.decipher) == PasswordVerdict::Wrong) {
        start.decipher.reset();
        return Error{kWrongPassword};
    }
    return {};
}

Status LoadUninstallStart(const std::string& name, bool forUser, UninstallInputs& inputs) {
    SetProductRegistryRoot(forUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    // An install just for one user, removed with administrator rights, may
    // change only that user's places, whatever its record says.
    inputs.ConfinedToUser = forUser && IsElevated();
    // NAME is the product's identity, which names its uninstall entry; its
    // record says the rest. An x64 product's entry is in the 64-bit view and
    // says so; then its keys are removed from that view.
    const std::string entry = std::string(kUninstallKey) + name;
    SetProductRegistryView(KEY_WOW64_64KEY);
    if (ReadProductText(entry, kArchitectureValue) != "x64") SetProductRegistryView(0);
    if (NamesSubkey(name) && !ReadProductText(entry, kInstallRecordValue).empty()) {
        inputs.EntryKey = entry;
        if (Status loaded = LoadUninstallRecord(inputs); !loaded.Ok()) return loaded;
        for (const RecordEntry& line : inputs.Record)
            if (line.kind == RecordKind::Product) {
                inputs.ProductName = line.Field(0);
                inputs.MainExeName = line.Field(2);
                inputs.BaseFolder = line.Field(3);
                inputs.StartMenuFolder = line.Field(4);
                inputs.AppDataFolder = line.Field(5);
            }
        if (inputs.BaseFolder.empty() || inputs.ProductName.empty())
            return Error{"Could not find uninstall information for this program."};
        return {};
    }
    // An install made before identities: NAME is its main program, whose
    // App Paths key holds what the uninstall needs.
    inputs.MainExeName = name;
    const std::string key = std::string(kAppPathsKey) + name;
    SetProductRegistryView(KEY_WOW64_64KEY);
    if (ReadProductText(key, kArchitectureValue) != "x64") SetProductRegistryView(0);
    std::string* fields[] = {&inputs.ProductName, &inputs.BaseFolder, &inputs.StartMenuFolder,
                             &inputs.AppDataFolder};
    const char* names[] = {kDisplayNameValue, kPathValue, kStartPathValue, kAppDataValue};
    for (int i = 0; i < 4; ++i) {
        const Result<std::string> value = ReadProductString(key, names[i], "");
        if (!value.Ok()) return Error{value.Message()};
        *fields[i] = value.Value();
    }
    if (inputs.BaseFolder.empty() || inputs.ProductName.empty())
        return Error{"Could not find uninstall information for this program."};
    return LoadUninstallRecord(inputs);
}

Status CheckDestination(const std::string& folder) {
    if (folder.empty()) return Error{"No destination folder is given."};
    // "C:\Apps" passes; "C:" is too short, and "C:Apps" is relative to the drive's current folder.
    const bool drive =
        folder.size() >= 3 && folder[1] == ':' && folder[2] == '\\' &&
        ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
    const bool share = folder.rfind("\\\\", 0) == 0;
    if (!drive && !share)
        return Error{
            Concat({"The folder \"", folder, "\" is not a complete path (such as C:\\Folder)."})};
    // The colon search starts at index 2 to skip the drive's own colon: in "C:\a:b" it finds the
    // one at index 4, and the folder is refused.
    if (folder.find_first_of("<>\"|?*", 0) != std::string::npos ||
        folder.find(':', 2) != std::string::npos)
        return Error{Concat({"The folder \"", folder, "\" is not a valid folder name."})};
    if (CanonicalFolder(folder).empty() || !IsDeletableFolder(folder))
        return Error{Concat({"The folder \"", folder,
                             "\" cannot be used: it is a drive or a folder of the system, not a "
                             "product's own folder."})};
    return {};
}
