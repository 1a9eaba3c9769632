// The install worker: extracts every archived file into DestFolder, then
// copies the uninstaller, registers the product, installs its services and
// makes its shortcuts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmfunit/largefile.h"
#include "cmfunit/logfile.h"
#include "cmfunit/outcome.h"
#include "cmfunit/result.h"
#include "cmfunit/text.h"
#include "cmfunit/fileinuse.h"
#include "cmfunit/insidefolder.h"
#include "engine/decodethread.h"
#include "engine/recordedchanges.h"
#include "payload/archive.h"
#include "payload/blockunpacker.h"
#include "payload/decipher.h"
#include "payload/installerfile.h"
#include "payload/kvz.h"
#include "payload/settings.h"
#include "ui/thread.h"

// What the engine needs of the main form; every call runs on the
// user-interface thread while the worker waits, the questions about files
// in use too.
class EngineHost : public InUseQuestions {
public:
    virtual ~EngineHost() = default;
    virtual const TInstallSettings& InstallSettings() const = 0;
    virtual void ShowProgress(int position) = 0;  // 0..100
    virtual void InstallDone() = 0;               // the completion call
    // A failed or cancelled install is being undone.
    virtual void ShowRollingBack() {}
};

// What the user is told of an install that failed, before any more that can
// be said.
inline constexpr char kInstallError[] = "An error occurred during the installation process.";

// What making, recording and closing one file counts for in the progress, in
// bytes written (see WorkTotal).
inline constexpr std::int64_t kFileWork = 32768;

class tinstallengine : public TThread, private InUseQuestions {
public:
    // Created suspended. `decipher`, when given, is owned by the engine and
    // needed only for enciphered archives.
    explicit tinstallengine(EngineHost& host, std::unique_ptr<DecipherState> decipher = nullptr);
    ~tinstallengine() override;

    // Takes over the open installer that start-up read (its file and
    // directory); false when its archive cannot be installed.
    bool SetUp(InstallerFile& installer);
    // One archived file written: Completed, RestartNeeded (it is in use and
    // replaced when Windows restarts), Cancelled (the user stopped at it in
    // use) or Failed, saying why.
    Outcome ExtractFile(int index);
    void ShowProgress();
    // How the run ended, once the completion call is made: Completed,
    // RestartNeeded, Failed or Cancelled (at a file in use), or CannotBegin
    // (nothing changed); the message is the whole text for the user.
    const Outcome& Ended() const { return ended_; }

    std::string DestFolder;
    int Progress = 0;
    // Where every file, registry value, service command and shortcut is
    // reported, when the install keeps a log.
    TLogFile* Log = nullptr;
    // Where the install record goes; empty: beside the uninstaller.
    std::string RecordPath;
    // The wizard's "Create a desktop shortcut" box, where the product offers
    // it; a product that leaves the desktop shortcut out makes none anyway.
    bool DesktopShortcut = true;

    // An elevated install over an install just for one user: the installed
    // version's record may be obeyed only while every line stays within that
    // user's places. Gives the first line that does not ("" when none).
    std::string (*EarlierLineOutside)(const std::vector<RecordEntry>& record) = nullptr;

    // Starts the install record, after stopping the services of the
    // product's installed version (found by its uninstall entry): Completed
    // when it has begun; CannotBegin when the installed version's record may
    // not be obeyed, Failed when the record cannot be written.
    Outcome BeginRecord();

protected:
    void Execute() override;

private:
    const TInstallSettings& Settings() const { return host_.InstallSettings(); }
    void CallInstallDone();
    // The questions about a file in use, put to the host on its thread
    // (one call for both: the answer as a number).
    int AskHost(bool closing, const std::string& text);
    bool CloseApplications(const std::string& programs) override;
    InUseChoice AskFileInUse(const std::string& path) override;
    // The first try for a file: `folder` made sure of, then `path` created
    // only if nothing has that name, and recorded. Made, or Taken (the name
    // is in use or the file could not be made: CreateTarget decides), or
    // Failed (the folder cannot be made, or the record cannot be written).
    enum class NewTarget : std::uint8_t { Made, Taken, Failed };
    NewTarget CreateNewTarget(const std::string& folder, const std::string& path,
                              TLargeFile& target);
    // The file there moved aside (`attributes` are its own), ForceFolder(folder),
    // then LargeCreate(target, path).
    bool CreateTarget(const std::string& folder, const std::string& path, std::uint32_t attributes,
                      TLargeFile& target);
    void ReportProgress(int position);
    // Undoes this run's changes, the installing page saying so.
    void RollBack();
    // The install is complete: what the installed version had and this one
    // has not goes.
    void FinishRecord();
    // The second stage, step by step.
    void CopyUninstaller();
    void WriteAppPaths();
    void InstallServices();
    void WriteUninstallEntry();
    void MakeShortcuts();
    // A hidden service command, its exit code logged.
    void RunLogged(const std::string& commandLine);
    // The archive's file sizes in KB, rounded up, as the uninstall entry gives them.
    unsigned long InstalledKilobytes() const;
    // One registry write or one shortcut; a failure is noted, the stage goes on.
    void WriteProductValue(const std::string& key, const char* name, TextPart value);
    void WriteProductNumber(const std::string& key, const char* name, unsigned long value);
    // A failure of the second stage, with its message for the log.
    void StageFailed(const std::string& message);
    // The link is CAPTION.lnk (without the characters a file name cannot
    // hold) in `folder`.
    void TryShortcut(const std::string& target, const std::string& arguments,
                     const std::string& description, const std::string& workingFolder,
                     const std::string& folder, const std::string& caption);
    // A special folder read from the registry; a setting that cannot be read
    // is noted like a failed write, and false.
    bool ReadFolder(const Result<std::string>& folder, std::string& path);
    // The product makes one and, where it is asked, the user wants it.
    bool MakesDesktopShortcut() const;

    EngineHost& host_;
    TLargeFile UninstallerFile;
    std::unique_ptr<DecipherState> Decipher;
    std::unique_ptr<tblockunpacker> Unpacker;
    std::string ShortcutFolder;
    TArchiveHeader Header{};
    TLargeFile ImageFile;
    bool DirectoryLoaded = false;
    TArchiveFooter Footer{};
    std::vector<TArchiveEntry> Entries;
    // A solid archive's streams, decoded on a thread of their own while the
    // files are written; made at the first file, ended after the last.
    SolidLayout Solid;
    std::unique_ptr<DecodeThread> Decoding;
    std::unique_ptr<SolidCursor> SolidFiles;
    // The two block buffers; `Buffers` holds the references ExtractFile
    // exchanges after every unpacked block.
    std::unique_ptr<std::uint8_t[]> BufferA;
    std::unique_ptr<std::uint8_t[]> BufferB;
    BlockBuffers Buffers{nullptr, nullptr};
    bool SecondStageFailed = false;  // a registry access, shortcut object or copy failed
    std::string ForcedFolder;        // the folder ForceFolder last made sure of
    RestartManager Holders;          // programs closed for files in use
    RecordedChanges Changes;
    std::vector<RecordEntry> Earlier;  // the installed version's record, when it has a sound one
    std::string LinkCheckedFolder;     // the folder last found free of links below DestFolder
    InsideFolder DestInside;           // DestFolder's real place, once it exists
    bool DestInsideKnown = false;
    // The files' share of the progress: each file counts as its bytes and
    // kFileWork more (made, recorded, closed), so that many small files move
    // the bar as much as their work does. Done counts the files before this one.
    std::int64_t WorkTotal = 0, WorkDone = 0, FileWritten = 0;
    int FileIndex = 0;
    void ReportFileProgress();
    Outcome ended_;
    // Set as the record begins: the uninstaller's folder and file, and its
    // arguments that name the product (and the scope of an install just for
    // the current user); how the log names the product's registry root.
    std::string UninstallerPlace, UninstallerExe, UninstallArguments;
    // The product's uninstall entry, named by its identity; and the entry of
    // the installed version when an install made before identities named it
    // otherwise ("" when not), which the completed install removes.
    std::string EntryKey, EarlierEntryKey;
    const char* RegistryLogPrefix = "";
};
