// A stand-in planted under a system library's name (rstrtmgr.dll) in a
// folder that a search by bare name looks in before the system folder.
#include <windows.h>

extern "C" __declspec(dllexport) DWORD WINAPI RmStartSession(DWORD*, DWORD, WCHAR*) {
    return 0x504C414E;  // "PLAN": the planted one answered
}
