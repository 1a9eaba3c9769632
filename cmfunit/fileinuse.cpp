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

// The names of the programs the session's file is registered with, one a
// line; empty when none, or more than a question can name.
void HolderNames(const RestartManagerCalls& rm, DWORD session, char* names, int room) {
    RM_PROCESS_INFO info[4];
    UINT needed = 0, count = 4;
    DWORD reasons = 0;
    names[0] = '\0';
    if (rm.getList(session, &needed, &count, info, &reasons) != ERROR_SUCCESS) return;
    for (UINT i = 0; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_ACP, 0, info[i].strAppName, -1, names, room - 1,
                                          nullptr, nullptr);
        if (n <= 0) break;
        names[n - 1] = '\n';
        names[n] = '\0';
        names += n;
        room -= n;
    }
}

bool CreateAgain(const std::string& path, const std::string& aside, TLargeFile& target) {
    if (!aside.empty() && !MoveFileA(path.c_str(), aside.c_str())) return false;
    return LargeCreate(target, path);
}

bool DeleteAgain(const std::string& path, const std::string&, TLargeFile&) {
    return DeleteFileA(path.c_str()) != 0;
}

// After `attempt` failed on `path`: when the file is in use, its programs
// are closed (when `questions` agrees) and `questions` decides until an
// attempt succeeds (Opened) or the answer is Ignore (Beside) or Abort.
// Failed: not in use, or an attempt failed for another reason.
HeldFileOutcome Resolve(const std::string& path, const std::string& aside, TLargeFile& target,
                        InUseQuestions& questions, RestartManager& restartManager,
                        bool (*attempt)(const std::string&, const std::string&, TLargeFile&)) {
    if (!IsInUseError(GetLastError())) return HeldFileOutcome::Failed;
    if (restartManager.CloseHolders(path, questions) && attempt(path, aside, target))
        return HeldFileOutcome::Opened;
    for (;;) {
        const InUseChoice choice = questions.AskFileInUse(path);
        if (choice == InUseChoice::Ignore) return HeldFileOutcome::Beside;
        if (choice == InUseChoice::Abort) return HeldFileOutcome::Aborted;
        if (attempt(path, aside, target)) return HeldFileOutcome::Opened;
        if (!IsInUseError(GetLastError())) return HeldFileOutcome::Failed;
    }
}

// `folder` and everything below it; true when gone or waiting for the
// restart. The contents come first, so a folder is removed (or registered
// for removal) after its files.
bool DeleteTreeHeld(const std::string& folder, InUseQuestions& questions,
                    RestartManager& restartManager) {
    std::string path = folder + "\\*";
    const std::size_t base = path.size() - 1;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(path.c_str(), &found);
    bool gone = true;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const char* name = found.cFileName;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            path.replace(base, std::string::npos, name);
            gone = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                       ? DeleteTreeHeld(path, questions, restartManager)
                       : DeleteHeldFile(path, questions, restartManager);
        } while (gone && FindNextFileA(find, &found));
        FindClose(find);
    }
    if (!gone) return false;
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

bool DeleteHeldFile(const std::string& path, InUseQuestions& questions,
                    RestartManager& restartManager) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    TLargeFile none;
    if (DeleteAgain(path, "", none)) return true;
    switch (Resolve(path, "", none, questions, restartManager, DeleteAgain)) {
    case HeldFileOutcome::Opened:
        return true;
    case HeldFileOutcome::Beside:
        if (!DeleteAtRestart(path)) return false;
        questions.WaitsForRestart(path);
        return true;
    default:
        return false;
    }
}

bool IsInUseError(unsigned long error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_USER_MAPPED_FILE;
}

void BindRestartManagerTo(const RestartManagerCalls& calls) {
    g_calls = calls;
    g_bound = true;
}

RestartManager::~RestartManager() {
    for (int i = 0; i < sessionCount_; ++i) Calls().endSession(sessions_[i]);
}

bool RestartManager::CloseHolders(const std::string& path, InUseQuestions& questions) {
    const RestartManagerCalls& rm = Calls();
    if (!HasRestartManager(rm) || sessionCount_ == 8) return false;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (rm.startSession(&session, 0, key) != ERROR_SUCCESS) return false;
    wchar_t wide[MAX_PATH + 1] = {};
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    const wchar_t* files[] = {wide};
    char names[4 * (CCH_RM_MAX_APP_NAME + 1) + 1] = {};
    if (rm.registerResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS)
        HolderNames(rm, session, names, sizeof names);
    // Closed politely: a program that will not close keeps its file, and
    // the question what to do with it follows.
    if (!names[0] || !questions.CloseApplications(names)) {
        rm.endSession(session);
        return false;
    }
    rm.shutdown(session, 0, nullptr);
    sessions_[sessionCount_++] = session;
    return true;
}

void RestartManager::RestartClosed() {
    const RestartManagerCalls& rm = Calls();
    for (int i = 0; i < sessionCount_; ++i) {
        rm.restart(sessions_[i], 0, nullptr);
        rm.endSession(sessions_[i]);
    }
    sessionCount_ = 0;
}

std::string NewFileBeside(const std::string& path) { return path + ".new"; }

bool ReplaceAtRestart(const std::string& newFile, const std::string& target) {
    return MoveFileExA(newFile.c_str(), target.c_str(),
                       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool DeleteAtRestart(const std::string& path) {
    return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

HeldFileOutcome OpenHeldFile(const std::string& path, const std::string& aside, TLargeFile& target,
                             InUseQuestions& questions, RestartManager& restartManager) {
    const HeldFileOutcome outcome =
        Resolve(path, aside, target, questions, restartManager, CreateAgain);
    if (outcome == HeldFileOutcome::Beside && !LargeCreate(target, NewFileBeside(path)))
        return HeldFileOutcome::Failed;
    return outcome;
}

bool DeleteFolderHeld(const std::string& folder, InUseQuestions& questions) {
    RestartManager restartManager;
    return DeleteTreeHeld(StripBackslash(folder), questions, restartManager);
}
