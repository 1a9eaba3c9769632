#include "cmfunit/fileinuse.h"

#include <windows.h>
#include <restartmanager.h>

#include "cmfunit/systemcall.h"
#include "cmfunit/text.h"

namespace {

RestartManagerCalls g_calls;
bool g_bound = false;

// rstrtmgr.dll is loaded the first time a file is found in use, never at
// start: the program runs on systems without it.
const RestartManagerCalls& Calls() {
    if (!g_bound) {
        g_bound = true;
        const char dll[] = "rstrtmgr.dll";
        g_calls.startSession =
            LookUpSystemCall<decltype(g_calls.startSession)>(dll, "RmStartSession");
        g_calls.endSession = LookUpSystemCall<decltype(g_calls.endSession)>(dll, "RmEndSession");
        g_calls.registerResources =
            LookUpSystemCall<decltype(g_calls.registerResources)>(dll, "RmRegisterResources");
        g_calls.getList = LookUpSystemCall<decltype(g_calls.getList)>(dll, "RmGetList");
        g_calls.shutdown = LookUpSystemCall<decltype(g_calls.shutdown)>(dll, "RmShutdown");
        g_calls.restart = LookUpSystemCall<decltype(g_calls.restart)>(dll, "RmRestart");
    }
    return g_calls;
}

bool HasRestartManager(const RestartManagerCalls& rm) {
    return rm.startSession && rm.endSession && rm.registerResources && rm.getList && rm.shutdown &&
           rm.restart;
}

std::wstring Widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    return wide;
}

std::string Narrow(const wchar_t* text) {
    char buffer[CCH_RM_MAX_APP_NAME + 1] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer - 1, nullptr, nullptr);
    return buffer;
}

// The names of the programs the session's files are registered with, one a
// line; empty when none (or the list cannot be had).
std::string HolderNames(const RestartManagerCalls& rm, DWORD session) {
    std::vector<RM_PROCESS_INFO> info;
    UINT needed = 0, count = 0;
    DWORD reasons = 0;
    // The list may grow between the two calls: asked again then.
    for (int round = 0; round < 3; ++round) {
        count = static_cast<UINT>(info.size());
        const DWORD got = rm.getList(session, &needed, &count, info.data(), &reasons);
        if (got == ERROR_SUCCESS) break;
        if (got != ERROR_MORE_DATA) return {};
        info.resize(needed);
        count = 0;
    }
    std::string names;
    for (UINT i = 0; i < count && i < info.size(); ++i) names += Narrow(info[i].strAppName) + "\n";
    return names;
}

HeldFileOutcome Decide(const std::string& path, TLargeFile& target, InUseQuestions& questions) {
    for (;;) {
        switch (questions.AskFileInUse(path)) {
        case InUseChoice::Retry:
            if (LargeCreate(target, path)) return HeldFileOutcome::Opened;
            if (!IsInUseError(GetLastError())) return HeldFileOutcome::Failed;
            break;
        case InUseChoice::Ignore:
            return LargeCreate(target, NewFileBeside(path)) ? HeldFileOutcome::Beside
                                                            : HeldFileOutcome::Failed;
        case InUseChoice::Abort:
            return HeldFileOutcome::Aborted;
        }
    }
}

}  // namespace

bool DeleteHeldFile(const std::string& path, InUseQuestions& questions,
                    RestartManager& restartManager) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileA(path.c_str())) return true;
    if (!IsInUseError(GetLastError())) return false;
    if (restartManager.CloseHolders(path, questions) && DeleteFileA(path.c_str())) return true;
    for (;;) {
        switch (questions.AskFileInUse(path)) {
        case InUseChoice::Retry:
            if (DeleteFileA(path.c_str())) return true;
            if (!IsInUseError(GetLastError())) return false;
            break;
        case InUseChoice::Ignore:
            if (!DeleteAtRestart(path)) return false;
            questions.WaitsForRestart(path);
            return true;
        case InUseChoice::Abort:
            return false;
        }
    }
}

namespace {

// `folder` and everything below it; true when gone or waiting for the
// restart. The contents come first, so a folder is removed (or registered
// for removal) after its files.
bool DeleteTreeHeld(const std::string& folder, InUseQuestions& questions,
                    RestartManager& restartManager) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool gone = isFolder ? DeleteTreeHeld(path, questions, restartManager)
                                       : DeleteHeldFile(path, questions, restartManager);
            if (!gone) {
                FindClose(find);
                return false;
            }
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    if (RemoveDirectoryA(folder.c_str())) return true;
    // A file in it waits for the restart (or a program works in it): the
    // folder goes then too.
    const DWORD error = GetLastError();
    if ((error != ERROR_DIR_NOT_EMPTY && !IsInUseError(error)) || !DeleteAtRestart(folder))
        return false;
    questions.WaitsForRestart(folder);
    return true;
}

}  // namespace

bool IsInUseError(unsigned long error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_USER_MAPPED_FILE;
}

void BindRestartManagerTo(const RestartManagerCalls& calls) {
    g_calls = calls;
    g_bound = true;
}

RestartManager::~RestartManager() {
    for (unsigned long session : sessions_) Calls().endSession(session);
}

bool RestartManager::CloseHolders(const std::string& path, InUseQuestions& questions) {
    const RestartManagerCalls& rm = Calls();
    if (!HasRestartManager(rm)) return false;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (rm.startSession(&session, 0, key) != ERROR_SUCCESS) return false;
    const std::wstring wide = Widen(path);
    const wchar_t* files[] = {wide.c_str()};
    std::string names;
    if (rm.registerResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS)
        names = HolderNames(rm, session);
    // Closed politely: a program that will not close keeps its file, and
    // the question what to do with it follows.
    if (names.empty() || !questions.CloseApplications(names)) {
        rm.endSession(session);
        return false;
    }
    rm.shutdown(session, 0, nullptr);
    sessions_.push_back(session);
    return true;
}

void RestartManager::RestartClosed() {
    const RestartManagerCalls& rm = Calls();
    for (unsigned long session : sessions_) {
        rm.restart(session, 0, nullptr);
        rm.endSession(session);
    }
    sessions_.clear();
}

std::string NewFileBeside(const std::string& path) { return path + ".new"; }

bool ReplaceAtRestart(const std::string& newFile, const std::string& target) {
    return MoveFileExA(newFile.c_str(), target.c_str(),
                       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool DeleteAtRestart(const std::string& path) {
    return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

HeldFileOutcome OpenHeldFile(const std::string& path, TLargeFile& target, InUseQuestions& questions,
                             RestartManager& restartManager) {
    if (!IsInUseError(GetLastError())) return HeldFileOutcome::Failed;
    if (restartManager.CloseHolders(path, questions) && LargeCreate(target, path))
        return HeldFileOutcome::Opened;
    return Decide(path, target, questions);
}

bool DeleteFolderHeld(const std::string& folder, InUseQuestions& questions) {
    RestartManager restartManager;
    return DeleteTreeHeld(StripBackslash(folder), questions, restartManager);
}
