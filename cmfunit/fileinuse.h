// Files that another program holds open while the install replaces them or
// the uninstall deletes them: which programs hold them and closing them (the
// Restart Manager, where the system has one), the question what to do with
// a file that stays in use, and replacing or deleting it when Windows
// restarts instead.
#pragma once

#include <string>

#include "cmfunit/largefile.h"

// What to do with a file that stays in use.
enum class InUseChoice { Retry, Ignore, Abort };

// Who decides: the wizard asks the user; the runs without questions take
// the answers given here (close the programs, replace or delete at restart).
class InUseQuestions {
public:
    virtual ~InUseQuestions() = default;
    // `programs` (one name a line) hold files that are to be replaced or
    // deleted: may they be closed (and, for the install, started again
    // when it is done)?
    virtual bool CloseApplications(const std::string&) { return true; }
    // `path` is still in use: try again, leave it to the restart, or stop.
    virtual InUseChoice AskFileInUse(const std::string&) { return InUseChoice::Ignore; }
    // `path` waits for Windows to restart: the run ends asking for it.
    virtual void WaitsForRestart(const std::string&) {}
};

// True when the error of a failed open or delete says that another program
// holds the file.
bool IsInUseError(unsigned long error);

// The entry points of rstrtmgr.dll the program uses, looked up on first use;
// all null where the system has no Restart Manager. Tests bind stand-ins.
struct RestartManagerCalls {
    unsigned long(__stdcall* startSession)(unsigned long*, unsigned long, wchar_t*) = nullptr;
    unsigned long(__stdcall* endSession)(unsigned long) = nullptr;
    unsigned long(__stdcall* registerResources)(unsigned long, unsigned, const wchar_t**, unsigned,
                                                void*, unsigned, const wchar_t**) = nullptr;
    unsigned long(__stdcall* getList)(unsigned long, unsigned*, unsigned*, void*,
                                      unsigned long*) = nullptr;
    unsigned long(__stdcall* shutdown)(unsigned long, unsigned long, void*) = nullptr;
    unsigned long(__stdcall* restart)(unsigned long, unsigned long, void*) = nullptr;
};
void BindRestartManagerTo(const RestartManagerCalls& calls);

// The Restart Manager sessions of one run: one for each file found in use
// whose programs were closed, kept until they are started again.
class RestartManager {
public:
    RestartManager() = default;
    RestartManager(const RestartManager&) = delete;
    RestartManager& operator=(const RestartManager&) = delete;
    ~RestartManager();  // ends the sessions left, starting nothing

    // The programs holding `path`, closed when `questions` agrees; true when
    // they were asked to close (the file may be free now).
    bool CloseHolders(const std::string& path, InUseQuestions& questions);
    // Starts again the programs CloseHolders closed.
    void RestartClosed();

private:
    // Eight files in use whose programs were closed are plenty for one run;
    // a ninth is left to the question.
    unsigned long sessions_[8] = {};
    int sessionCount_ = 0;
};

// Where an in-use file's new content is written, beside it.
std::string NewFileBeside(const std::string& path);

// `newFile` replaces `target`, and `path` is deleted, when Windows restarts
// (registered in PendingFileRenameOperations).
bool ReplaceAtRestart(const std::string& newFile, const std::string& target);
bool DeleteAtRestart(const std::string& path);

// After the create of `path` failed: when another program holds it, its
// programs are closed (when `questions` agrees) and `questions` decides
// until the file opens (Opened), its new content is to go beside it
// (Beside: `target` is open on NewFileBeside(path)), or it is given up
// (Aborted). Failed: the file is not in use, or cannot be written anyway.
// With an `aside` the file, once free, is moved there before it is
// replaced, so that it can come back.
enum class HeldFileOutcome { Opened, Beside, Aborted, Failed };
HeldFileOutcome OpenHeldFile(const std::string& path, const std::string& aside, TLargeFile& target,
                             InUseQuestions& questions, RestartManager& restartManager);

// Deletes one file; while it is in use, its programs are closed (when
// `questions` agrees) and `questions` decides: retried, deleted at the
// restart (true), or kept (false, as for a file that cannot be deleted for
// another reason).
bool DeleteHeldFile(const std::string& path, InUseQuestions& questions,
                    RestartManager& restartManager);

// Deletes `folder` with everything still in it, file by file; a file in use
// goes to `questions` (its programs closed, retried, deleted at restart
// with its folders, or kept: then false). True when everything is gone or
// waits for the restart.
bool DeleteFolderHeld(const std::string& folder, InUseQuestions& questions);
