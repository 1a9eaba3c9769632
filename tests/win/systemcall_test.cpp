// A library looked up at run time comes from the system folder, also when a
// library of its name waits in a folder that a search by bare name prefers
// (the program's own folder, the Downloads folder, on a system without
// SetDefaultDllDirectories; here the folder SetDllDirectory names).
#include "cmfunit/systemcall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path[0] == '\\' ? "Z:" + path : path;
}

TEST(SystemCall, ALibraryOfASystemNameElsewhereIsNotLoaded) {
    const std::string planted = WindowsPath(PLANTED_LIBRARY_FOLDER);
    ASSERT_NE(GetFileAttributesA((planted + "\\rstrtmgr.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(GetModuleHandleA("rstrtmgr.dll"), nullptr);
    ASSERT_TRUE(SetDllDirectoryA(planted.c_str()));
    using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    const auto start = LookUpSystemCall<StartSession>("rstrtmgr.dll", "RmStartSession");
    SetDllDirectoryA(nullptr);
    char system[MAX_PATH], loaded[MAX_PATH] = "";
    const UINT n = GetSystemDirectoryA(system, MAX_PATH);
    if (HMODULE module = GetModuleHandleA("rstrtmgr.dll"))
        GetModuleFileNameA(module, loaded, MAX_PATH);
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, loaded,
                             static_cast<int>(std::min<std::size_t>(n, strlen(loaded))), system,
                             static_cast<int>(n)),
              CSTR_EQUAL)
        << loaded;
    if (start != nullptr) {
        DWORD session = 0;
        WCHAR key[64] = {};
        EXPECT_NE(start(&session, 0, key), 0x504C414Eu) << "the planted library answered";
    }
}

}  // namespace
