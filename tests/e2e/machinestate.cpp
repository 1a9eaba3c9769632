/*
 * Reads the registry, the file system and the service manager through the ANSI Windows calls and
 * returns what it finds as plain maps, sets and numbers. A key or folder that cannot be opened
 * gives an empty result rather than an error. MachineWide is built on the two listing functions,
 * so comparing one taken before an install with one taken after shows names that came or went, not
 * changed contents. Nothing is kept between calls.
 */
#include "tests/e2e/machinestate.h"

namespace e2e {

std::map<std::string, std::string> ValuesOf(const std::string& key, HKEY root) {
    std::map<std::string, std::string> values;
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // RegEnumValueA overwrites both lengths with what it found, so they go back to the full
        // buffer sizes on each pass.
        DWORD nameLength = sizeof name, type = 0;
        BYTE data[2048];
        DWORD size = sizeof data;
        if (RegEnumValueA(h, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // A DWORD of 1 becomes "#1". Text data counts its closing null, which is dropped: size 4
        // for "abc" gives "abc".
        values[name] = type == REG_DWORD
                           ? "#" + std::to_string(*reinterpret_cast<DWORD*>(data))
                           : std::string(reinterpret_cast<char*>(data), size ? size - 1 : 0);
    }
    RegCloseKey(h);
    return values;
}

std::set<std::string> SubkeysOf(HKEY root, const std::string& key) {
    std::set<std::string> names;
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return names;
    char name[512];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.insert(std::string(name, length));
    }
    RegCloseKey(h);
    return names;
}

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already delivered an entry, so it is inserted before the next one is
    // asked for.
    do names.insert(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

MachineWide::MachineWide()
    : entries(
          SubkeysOf(HKEY_LOCAL_MACHINE, "software\\microsoft\\windows\\currentversion\\uninstall")),
      appPaths(SubkeysOf(HKEY_LOCAL_MACHINE,
                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths")) {
    char folder[MAX_PATH];
    windows = NamesIn(std::string(folder, GetWindowsDirectoryA(folder, MAX_PATH)));
}

bool SetMachineValue(const std::string& key, const std::string& name, const std::string& data) {
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The size has to include the closing null; ValuesOf takes it off again.
    RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
    RegCloseKey(h);
    return true;
}

DWORD ServiceState(const std::string& name) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service =
        manager ? OpenServiceA(manager, name.c_str(), SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status{};
    const bool known = service && QueryServiceStatus(service, &status);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    // 0 cannot be mistaken for a state, as the lowest one, SERVICE_STOPPED, is 1. A service that
    // cannot be opened or queried gives 0 too.
    return known ? status.dwCurrentState : 0;
}

}  // namespace e2e
