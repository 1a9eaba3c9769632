// What a test reads and plants on the machine around an install: values of
// registry keys, the keys and files a folder or key holds, and the state of
// services.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>

namespace e2e {

// Every value of a key of HKEY_LOCAL_MACHINE (or `root`) as text ("#n" for
// numbers); empty when the key is not there.
std::map<std::string, std::string> ValuesOf(const std::string& key, HKEY root = HKEY_LOCAL_MACHINE);

// The names of the subkeys of a key; empty when the key is not there.
std::set<std::string> SubkeysOf(HKEY root, const std::string& key);

// The names of the files and folders in `folder` (not below it).
std::set<std::string> NamesIn(const std::string& folder);

// Sets a REG_SZ value under HKEY_LOCAL_MACHINE, making the key when needed;
// false when the key cannot be made.
bool SetMachineValue(const std::string& key, const std::string& name, const std::string& data);

// What is there for the whole machine: the keys below the uninstall and App
// Paths keys of HKEY_LOCAL_MACHINE and the files of the Windows folder. An
// install just for the current user changes none of it.
struct MachineWide {
    MachineWide();
    std::set<std::string> entries, appPaths, windows;
    bool operator==(const MachineWide&) const = default;
};

// SERVICE_RUNNING, SERVICE_STOPPED, ..., or 0 when the service manager does
// not know the service.
DWORD ServiceState(const std::string& name);

}  // namespace e2e
