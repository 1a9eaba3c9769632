// Program entry of setup.exe (and of its uninstaller copy orvui.exe).
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/choosedir.h"
#include "app/mainunit.h"
#include "cmfunit/largefile.h"
#include "cmfunit/systemcall.h"
#include "ui/dialogs.h"
#include "ui/form.h"

namespace {

// Installers are started from download folders, where a planted DLL of a
// system name would otherwise be loaded: from now on only the system folder
// is searched. SetDefaultDllDirectories is missing on older systems.
void RestrictDllSearch() {
    const auto setDefault =
        LookUpSystemCall<BOOL(WINAPI*)(DWORD)>("kernel32.dll", "SetDefaultDllDirectories");
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryA("");
}

std::string ProgramPath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD got =
            GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got < buffer.size()) return std::string(buffer.data(), got);
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> Arguments() {
    std::vector<std::string> arguments;
    for (int i = 1; i < __argc; ++i) arguments.emplace_back(__argv[i]);
    return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    BindLargeFileCalls();
    ui::Application.Initialize();
    ui::Application.SetTitle("Orvalent");
    Tmainform form(ProgramPath(), Arguments());
    if (!form.StartError.empty()) {
        ui::ShowMessageBox(form.StartError, ui::MessageKind::Error);
        return 1;
    }
    Tdir chooser(form.Handle());
    dir = &chooser;
    ui::Application.Run();
    form.StopEngine();
    dir = nullptr;
    return 0;
}
