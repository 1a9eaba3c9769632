// Entry points that older systems lack, looked up at run time.
#pragma once

#include <windows.h>

// `name` in the system library `library` as the function type `Call`, or
// null when the system does not offer it. A library the program does not
// link yet is loaded from the system folder by its full path (never by bare
// name, which a system without SetDefaultDllDirectories would look for in
// the program's own folder first: the Downloads folder) and stays loaded for
// the run (its entry points are used until the end). GetProcAddress gives a generic function
// pointer; going through void(*)() tells the compiler the change of type is meant, and `Call` must
// carry the entry point's calling convention (WINAPI).
template <typename Call>
Call LookUpSystemCall(const char* library, const char* name) {
    HMODULE module = GetModuleHandleA(library);
    if (module == nullptr) {
        char path[MAX_PATH + 32];
        const UINT n = GetSystemDirectoryA(path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return nullptr;
        lstrcpynA(path + n, "\\", 2);
        lstrcpynA(path + n + 1, library, 31);
        module = LoadLibraryA(path);
    }
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
