// Entry points that older systems lack, looked up at run time.
#pragma once

#include <windows.h>

// `name` in the system library `library` as the function type `Call`, or
// null when the system does not offer it. A library the program does not
// link yet is loaded and stays loaded for the run (its entry points are used
// until the end). GetProcAddress gives a generic function pointer; going
// through void(*)() tells the compiler the change of type is meant, and
// `Call` must carry the entry point's calling convention (WINAPI).
template <typename Call>
Call LookUpSystemCall(const char* library, const char* name) {
    HMODULE module = GetModuleHandleA(library);
    if (module == nullptr) module = LoadLibraryA(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
