// The progress bar of an install, sampled from outside as a user would see
// it: starts INSTALLER with /passive (only the installing page) and reads
// the bar's position (PBM_GETPOS) every 50 ms until the installer ends.
//   progress_bench INSTALLER DESTINATION
// Prints the position every half second, when it first moved, when it
// reached each quarter and the end, and the exit code.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kProgressBarId = 163;  // the installing page's bar

struct Search {
    DWORD process;
    HWND bar;
};

BOOL CALLBACK FindBar(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.process) return TRUE;
    if (HWND bar = GetDlgItem(window, kProgressBarId)) {
        search.bar = bar;
        return FALSE;
    }
    EnumChildWindows(window, FindBar, context);
    return search.bar == nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: progress_bench INSTALLER DESTINATION\n");
        return 2;
    }
    std::string line = std::string("\"") + argv[1] + "\" /passive /D=" + argv[2];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    auto seconds = [&] {
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart;
    };
    Search search{started.dwProcessId, nullptr};
    std::vector<std::pair<double, int>> samples;
    double shown = -1, barFound = -1;
    while (WaitForSingleObject(started.hProcess, 50) == WAIT_TIMEOUT) {
        if (search.bar == nullptr || !IsWindow(search.bar)) {
            search.bar = nullptr;
            EnumWindows(FindBar, reinterpret_cast<LPARAM>(&search));
            if (search.bar == nullptr) continue;
            if (barFound < 0) barFound = seconds();
        }
        DWORD_PTR position = 0;
        if (!SendMessageTimeoutA(search.bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 1000, &position))
            continue;
        const double t = seconds();
        samples.emplace_back(t, static_cast<int>(position));
        if (t - shown >= 0.5) {
            std::printf("%7.2f s  %3d %%\n", t, static_cast<int>(position));
            shown = t;
        }
    }
    const double end = seconds();
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    std::printf("\nbar shown at %.2f s; installer ended at %.2f s, exit code %lu\n", barFound, end,
                code);
    for (int mark : {1, 25, 50, 75, 90}) {
        double at = -1;
        for (const auto& [t, position] : samples)
            if (position >= mark) {
                at = t;
                break;
            }
        if (at < 0)
            std::printf("  %3d %%: never seen\n", mark);
        else
            std::printf("  %3d %%: at %6.2f s (%4.1f %% of the time the bar was shown)\n", mark, at,
                        100 * (at - barFound) / (end - barFound));
    }
    return 0;
}
