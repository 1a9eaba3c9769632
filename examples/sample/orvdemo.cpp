// The sample product's main program. It proves it ran by writing
// orvdemo-ran.txt (its command line) beside itself, then greets the user.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    folder.erase(folder.find_last_of('\\') + 1);
    if (FILE* marker = std::fopen((folder + "orvdemo-ran.txt").c_str(), "wb")) {
        std::fputs(GetCommandLineA(), marker);
        std::fclose(marker);
    }
    MessageBoxA(nullptr, "Orvalent Demo is installed and running.", "Orvalent Demo",
                MB_OK | MB_ICONINFORMATION);
    return 0;
}
