// Demo mode of the end-to-end driver: clicks through one whole install of the
// given installer and saves a screenshot of every page; with a DPI, the run
// is on a screen of that scale.
//   e2e_demo INSTALLER.exe SCREENSHOT_FOLDER [DPI]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/controlids.h"
#include "tests/e2e/driver.h"

using namespace e2e;

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "demo: %s\n", what);
    return 1;
}

// Under Wine without a window manager, let Wine draw the title bars itself,
// so the screenshots show them.
void DecorateWindowsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return;
    RegSetKeyValueA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", "Managed", REG_SZ, "N", 2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4)
        return Fail("usage: e2e_demo INSTALLER.exe SCREENSHOT_FOLDER [DPI]");
    const std::string installer = argv[1], shots = argv[2];
    const int dpi = argc == 4 ? std::atoi(argv[3]) : 0;
    CreateDirectoryA(shots.c_str(), nullptr);
    DecorateWindowsUnderWine();
    auto shot = [&](HWND window, const char* name) {
        const std::string path = SaveScreenshotTo(window, shots, name);
        std::printf("demo: %s\n", path.empty() ? "(screenshot failed)" : path.c_str());
    };

    // For the whole run: the programs read it as they start.
    std::optional<ScreenDpi> screen;
    if (dpi > 0) screen.emplace(dpi);
    SetupProcess process;
    if (!process.Start(installer, "")) return Fail("cannot start the installer");
    HWND form = process.WaitForWizard();
    if (!form) return Fail("no wizard window");
    auto control = [&](int id) { return Control(form, id); };
    auto waitPage = [&](int page, DWORD ms = kWaitMs) {
        return WaitUntil([&] { return IsShown(control(page)); }, ms);
    };

    shot(form, "1-welcome");
    Click(control(ids::next));
    if (WaitUntil([&] {
            return IsShown(control(ids::licensepage)) || IsShown(control(ids::destinationpage));
        }) &&
        IsShown(control(ids::licensepage))) {
        Click(control(ids::agree));
        WaitUntil([&] { return IsEnabled(control(ids::next)); });
        shot(form, "2-licence");
        Click(control(ids::next));
    }
    if (!waitPage(ids::destinationpage)) return Fail("no destination page");
    shot(form, "3-destination");

    Click(control(ids::change));
    if (HWND chooser = process.WaitForWindow("Select Folder")) {
        shot(chooser, "4-folder-chooser");
        Click(Control(chooser, ids::dircancel));
        WaitUntil([&] { return !IsShown(chooser); });
    }

    Click(control(ids::next));
    // A run before this one left the product in the folder: the wizard asks
    // whether to install into it again.
    WaitUntil([&] { return IsShown(control(ids::installingpage)) || process.FindMessageBox(); });
    if (HWND question = process.FindMessageBox()) Answer(question, IDYES);
    if (!waitPage(ids::installingpage)) return Fail("no installing page");
    shot(form, "5-installing");
    if (!waitPage(ids::finishpage, kInstallWaitMs)) return Fail("the install did not finish");
    shot(form, "6-finish");

    // Finish starts the product, which greets the user.
    Click(control(ids::finish));
    process.WaitForExit();
    HWND greeting = nullptr;
    if (WaitUntil([&] { return (greeting = FindWindowA("#32770", "Orvalent Demo")) != nullptr; })) {
        shot(greeting, "7-product-running");
        PostMessageA(greeting, WM_COMMAND, IDOK, 0);
    }
    std::printf("demo: installed; screenshots in %s\n", shots.c_str());
    return 0;
}
