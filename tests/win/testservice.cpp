// A real Windows service for the tests. Its service name is its own file name
// without ".exe", so one build copied under several names gives several
// services (a copy named "Orv Svc.exe" is the service "Orv Svc").
//
//   testservice /install /silent     registers itself (demand start, own path)
//   testservice /uninstall /silent   removes its registration
//   (started by the service manager) reports running and waits for stop
//
// Every event is appended as one line to "<own path>.log": "install",
// "running", "stop", "uninstall", so a test can check what happened in what
// order.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

std::string g_path;
std::string g_name;
SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stopEvent = nullptr;

void Log(const char* event) {
    const std::string logPath = g_path + ".log";
    HANDLE file = CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string line = std::string(event) + "\r\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

void Report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWaitHint = 2000;
    SetServiceStatus(g_status, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        Log("stop");
        Report(SERVICE_STOP_PENDING);
        SetEvent(g_stopEvent);
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, char**) {
    g_status = RegisterServiceCtrlHandlerExA(g_name.c_str(), Control, nullptr);
    if (!g_status) return;
    g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_RUNNING);
    Log("running");
    WaitForSingleObject(g_stopEvent, INFINITE);
    Report(SERVICE_STOPPED);
}

int Install() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return 2;
    const std::string binary = "\"" + g_path + "\"";
    SC_HANDLE service =
        CreateServiceA(manager, g_name.c_str(), g_name.c_str(), SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                       binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    Log("install");
    return service ? 0 : 3;
}

int Uninstall() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return 2;
    SC_HANDLE service = OpenServiceA(manager, g_name.c_str(), DELETE);
    const bool deleted = service && DeleteService(service);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    Log("uninstall");
    return deleted ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    g_path = path;
    std::string base = g_path.substr(g_path.find_last_of("\\/") + 1);
    if (base.size() > 4 && _stricmp(base.c_str() + base.size() - 4, ".exe") == 0)
        base.resize(base.size() - 4);
    g_name = base;

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/install") == 0) return Install();
        if (std::strcmp(argv[i], "/uninstall") == 0) return Uninstall();
    }
    SERVICE_TABLE_ENTRYA table[] = {{g_name.data(), ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
