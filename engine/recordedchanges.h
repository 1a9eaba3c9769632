// The changes an install makes to the machine, each written to the install
// record before it is made; and the two ways back: undoing this run (a
// failed or cancelled install) and removing what a record lists (the
// uninstall). A file or link that is replaced is first moved aside, beside
// itself on the same volume, and comes back from there.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cmfunit/logfile.h"
#include "cmfunit/result.h"
#include "cmfunit/text.h"
#include "engine/installrecord.h"

// Whether the product's keys are the current user's: an install just for
// them, which writes nothing for the whole machine.
bool InstallsForUser();

// Where the uninstaller and the install record go: a folder of the
// product's own, named by its identity, below Program Files\Orvalent for an
// install for all users and below %LOCALAPPDATA%\Orvalent for one just for
// the current user; the uninstall removes it with the uninstaller. Nothing
// of it depends on the account that runs the install for all users.
std::string UninstallerFolder(const std::string& productId);

// The record of a product: beside the uninstaller, named by the product's
// identity, as its uninstall entry's InstallRecord value names it.
std::string InstallRecordPath(const std::string& productId);

// Removes the folder of the uninstaller `uninstaller` and the Orvalent
// folder above it, each once empty.
void RemoveUninstallerFolder(const std::string& uninstaller);

// The uninstaller that installs made before products had identities shared
// in the Windows folder: it serves every such install, and stays.
bool IsSharedUninstaller(const std::string& path);

// A field of a record written before records held UTF-8, in the system's
// ANSI code page, as the program's texts have it (ReadInstallRecord).
std::string FromLegacyRecord(const std::string& field);

// "HKLM" or "HKCU" and back; any other name is no root (null), and a line
// naming one changes nothing.
const char* RootName(HKEY root);
HKEY RootOf(const std::string& name);

class RecordedChanges {
public:
    // Starts the record at `path` (an earlier record there is kept aside
    // until Finish or RollBack) with its product line. The folders that
    // `earlier`, the installed product's record, says its install made are
    // carried into this one, so that the uninstall still removes them.
    bool Begin(const std::string& path, std::initializer_list<TextPart> product,
               const std::vector<RecordEntry>& earlier);

    // ForceFolder, recording every level it makes.
    bool MakeFolder(const std::string& folder);
    // Before `path` is written (a file, a link or the uninstaller, as `kind`
    // says): a file already there is moved aside. False when it cannot be.
    // `attributes` are the path's as GetFileAttributesA gave them, when the
    // caller has asked already (it never gives 0: 0 has them asked for).
    bool PrepareFile(RecordKind kind, const std::string& path, DWORD attributes = 0);
    // After `path` was made where no file, folder or link had the name (a
    // create that refuses a name in use): the line is held back, see Note.
    // False when the record cannot be written.
    bool NoteNewFile(const std::string& path);
    // Registry writes that record the key they make and the value they replace.
    Status WriteString(HKEY root, const std::string& key, const char* name,
                       const std::string& value);
    Status WriteNumber(HKEY root, const std::string& key, const char* name, DWORD value);
    // Before a service is installed, and before a running one is stopped.
    void NoteService(const std::string& name, const std::string& program);
    void NoteStoppedService(const std::string& name);

    // The install completed: the record says so, and what was kept aside goes.
    void Finish();
    // Undoes every change of this run, last first, and puts the earlier
    // record back.
    void RollBack(TLogFile* log);

    // What this run recorded, in order.
    const std::vector<RecordEntry>& Entries() const { return entries_; }

private:
    // One line, written to the record before the change it stands for is
    // made, with what was held back before it, so that a killed run leaves a
    // record that is right up to the last change it wrote down: every file
    // moved aside, folder, key, value, service and link.
    //
    // The one line that may wait (`mayWait`) is a file made under a name
    // nothing had: it is written with the next line that may not (before
    // anything is moved aside, any registry value or service changes), once
    // the held lines fill InstallRecordWriter's buffer, and at the end. A run
    // killed in between leaves those new files unrecorded; they replaced
    // nothing, so neither a rollback nor an uninstall loses anything for it,
    // and the uninstall leaves them where it cannot remove the whole folder.
    // The record is written through the system's cache, not flushed to the
    // disk: it holds against a killed program, not against a lost machine.
    void Note(RecordKind kind, std::initializer_list<TextPart> fields, bool mayWait = false);
    void Note(RecordKind kind, std::vector<std::string> fields, bool mayWait = false);
    Status Write(HKEY root, const std::string& key, const char* name, DWORD type, const void* data,
                 DWORD size);

    InstallRecordWriter writer_;
    std::vector<RecordEntry> entries_;
    std::string path_;         // the record's
    std::string earlierKept_;  // where the earlier record waits, "" when none
    bool created_ = false;     // this run made the record file
    bool failed_ = false;      // a line could not be written
};

// "SYSTEM\net.exe VERB NAME", the name quoted when it holds a blank.
std::string NetCommand(const char* verb, const std::string& service);

// Runs the hidden service commands: "net.exe stop NAME", "net.exe start NAME"
// and "PROGRAM /uninstall /silent".
void StopService(const std::string& name);
void StartService(const std::string& name);
void UninstallService(const std::string& program);

// Undoes a record's lines, last first, folders once empty at the end: this
// run's changes (a rollback), or, for the uninstall, what the install made
// besides its files and services, which the uninstall has removed before:
// links and folders go, values and the keys they leave empty are deleted.
void UndoRecord(const std::vector<RecordEntry>& entries, bool uninstall);

// Puts back the value a Value line says was there, or deletes it when there
// was none or `remove` says so.
void RestoreValue(const RecordEntry& entry, bool remove);

// Deletes a key that holds neither values nor subkeys.
void DeleteKeyIfEmpty(HKEY root, const std::string& key);

// True when `a` and `b` name the same path (letter case and a trailing
// backslash aside).
bool SamePath(const std::string& a, const std::string& b);
