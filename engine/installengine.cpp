#include "engine/installengine.h"

#include <windows.h>

#include "cmfunit/folders.h"
#include "cmfunit/insidefolder.h"
#include "cmfunit/linkcheck.h"
#include "cmfunit/names.h"
#include "cmfunit/registry.h"
#include "cmfunit/shell.h"
#include "cmfunit/systemcall.h"
#include "cmfunit/text.h"
#include "cmfunit/fileinuse.h"
#include "engine/productentry.h"
#include "engine/registration.h"
#include "payload/entrypath.h"
#include "payload/programimage.h"
#include "payload/extension.h"
#include "payload/installerfile.h"
#include "payload/password.h"
#include "payload/productid.h"

namespace {

constexpr std::uint32_t kCopyChunk = 65536;

std::uint32_t AttributesOfPath(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Writes one file's blocks to its target and reports progress between them.
class TargetSink : public BlockSink {
public:
    // `between(context)` runs after each block; `written` counts the bytes.
    TargetSink(TLargeFile& target, std::int64_t& written, void (*between)(void*), void* context)
        : target_(target), written_(written), between_(between), context_(context) {}
    bool WriteBlock(const std::uint8_t* data, std::uint32_t length) override {
        written_ += length;
        return LargeWrite(target_, data, static_cast<std::int32_t>(length));
    }
    void BlockDone() override { between_(context_); }

private:
    TLargeFile& target_;
    std::int64_t& written_;
    void (*between_)(void*);
    void* context_;
};

// Windows Vista and later set a file's attributes through a handle that is
// open; earlier systems only by name. Reopening the file by name costs three
// wineserver round trips a file, so the handle is used where it can be.
// What SetFileAttributesA does once it has opened the file: only the
// attributes a program may set, never 0 (which would mean "leave them"), and
// no time changed. False when this system cannot do it through the handle.
bool SetAttributesOfOpenFile(const TLargeFile& file, std::uint8_t attributes) {
    constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                FILE_ATTRIBUTE_NORMAL;
    return SetAttributesThroughHandle(reinterpret_cast<HANDLE>(file.handle),
                                      (DWORD{attributes} & kSettable) | FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

tinstallengine::tinstallengine(EngineHost& host, std::unique_ptr<DecipherState> decipher)
    : host_(host), Decipher(std::move(decipher)) {}

tinstallengine::~tinstallengine() {
    // The worker uses the fields below until its body returns.
    Terminate();
    Continue();
    WaitFor();
    SolidFiles.reset();
    Decoding.reset();
    LargeClose(ImageFile);
    LargeClose(UninstallerFile);
    // The tables stand for the password: none stays behind in freed memory.
    if (Decipher) {
        volatile std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(Decipher.get());
        for (std::size_t i = 0; i < sizeof(DecipherState); ++i) bytes[i] = 0;
    }
}

bool tinstallengine::SetUp(InstallerFile& installer) {
    DirectoryLoaded = false;
    Entries.clear();
    LargeClose(ImageFile);
    // The installer was judged as the inspector judges it: the record's
    // positions must fit the file before the directory is read.
    if (installer.outcome != OpenOutcome::Opened) return false;
    // A password the installer stores no check for was taken as given: the
    // archive judges it before anything is written, and one it refuses fails
    // the set-up as a damaged archive does.
    if (installer.header.Enciphered == 1 && Decipher &&
        CheckPassword(installer.settings, *Decipher) == PasswordVerdict::Unknown) {
        int bits = 0;
        switch (TryPassword(installer, *Decipher, &bits)) {
        case PasswordVerdict::Wrong:
            LogLine(Log, "error: the password does not decipher the archive");
            return false;
        case PasswordVerdict::Unknown:
            LogLine(Log, PasswordUntestedText(bits));
            break;
        case PasswordVerdict::Right:
            break;
        }
    }
    ImageFile = installer.file;
    installer.file = TLargeFile{};  // the engine keeps it open
    Header = installer.header;
    Footer = installer.footer;
    Entries = std::move(installer.entries);
    Solid = std::move(installer.solid);
    DirectoryLoaded = true;
    if (Header.CompressionEnabled == 1) Unpacker = std::make_unique<tblockunpacker>();
    BufferA = std::make_unique<std::uint8_t[]>(kBlockBufferSize);
    BufferB = std::make_unique<std::uint8_t[]>(kBlockBufferSize);
    Buffers = {BufferA.get(), BufferB.get()};
    return true;
}

tinstallengine::NewTarget tinstallengine::CreateNewTarget(const std::string& folder,
                                                          const std::string& path,
                                                          TLargeFile& target) {
    // Files come sorted by folder, so most share the folder of the file
    // before: that one exists, unless something removed it meanwhile, which
    // the failed create shows (CreateTarget then makes it again). A folder
    // that cannot be made fails the file: no file of it could be written.
    if (folder.empty() || folder != ForcedFolder) {
        ForcedFolder.clear();
        if (!Changes.MakeFolder(folder)) return NewTarget::Failed;
        ForcedFolder = folder;
    }
    // A file made new replaced nothing and is no link: nothing needs asking
    // about the name first. Each question about a name costs a lookup of it,
    // and under Wine the lookup of a missing name reads its whole folder.
    if (!LargeCreateNew(target, path)) return NewTarget::Taken;
    if (Changes.NoteNewFile(path)) return NewTarget::Made;
    LargeClose(target);
    return NewTarget::Failed;
}

bool tinstallengine::CreateTarget(const std::string& folder, const std::string& path,
                                  std::uint32_t attributes, TLargeFile& target) {
    if (!Changes.PrepareFile(RecordKind::File, path, attributes)) return false;
    if (folder == ForcedFolder && LargeCreate(target, path)) return true;
    ForcedFolder.clear();
    if (!Changes.MakeFolder(folder)) return false;
    ForcedFolder = folder;
    return LargeCreate(target, path);
}

void tinstallengine::ShowProgress() { host_.ShowProgress(Progress); }

void tinstallengine::ReportProgress(int position) {
    Progress = position;
    Synchronize([this] { ShowProgress(); });
}

void tinstallengine::ReportFileProgress() {
    // A block may hold more than the file's bytes (its padding).
    const std::int64_t size = Entries[static_cast<std::size_t>(FileIndex)].FileSize;
    const int position =
        ScaledShare(WorkDone + (FileWritten < size ? FileWritten : size), WorkTotal, 90);
    // The window hears only of a change: thousands of small files make few calls.
    if (position != Progress) ReportProgress(position);
}

void tinstallengine::CallInstallDone() {
    Synchronize([this] { host_.InstallDone(); });
}

int tinstallengine::AskHost(bool closing, const std::string& text) {
    int answer = 0;
    Synchronize([&] {
        answer =
            closing ? host_.CloseApplications(text) : static_cast<int>(host_.AskFileInUse(text));
    });
    return answer;
}

bool tinstallengine::CloseApplications(const std::string& programs) {
    return AskHost(true, programs) != 0;
}

InUseChoice tinstallengine::AskFileInUse(const std::string& path) {
    return static_cast<InUseChoice>(AskHost(false, path));
}

namespace {

[[gnu::noinline]] Outcome FailedWith(const char* why) { return {Ending::Failed, why}; }

constexpr char kDamaged[] = "the archive is damaged";
// Ends the message of a file refused at a link: the one failure of a file
// the user is told of, beyond the general message, since the user can mend it.
constexpr char kThroughLink[] =
    " inside the destination is a link (a junction or symbolic link) to another place, or lies "
    "behind one: nothing is installed through it.";

}  // namespace

Outcome tinstallengine::ExtractFile(int index) {
    if (!Buffers.in || index < 0 || static_cast<std::size_t>(index) >= Entries.size())
        return FailedWith("the archive is not open");
    // An enciphered archive cannot be read without its tables.
    if (Header.Enciphered == 1 && !Decipher) return FailedWith("no password was given");
    const TArchiveEntry& entry = Entries[static_cast<std::size_t>(index)];
    const std::string fileName = entry.FileName.Get();
    const std::string relative = entry.RelativeFolder.Get();
    if (CheckEntryPath(entry) != EntryPathFault::None) return FailedWith("its name is no file's");

    const std::string folder =
        DestFolder.empty() ? AppendBackslash(entry.AbsoluteFolder.Get())
                           : AppendBackslash(Concat({StripBackslash(DestFolder), relative}));
    const std::string targetPath = Concat({folder, fileName});
    // Folders are checked once, files each: a link planted below the
    // destination would take the files elsewhere. A file made new is none.
    std::string link;
    if (!DestFolder.empty() && folder != LinkCheckedFolder) {
        link = FirstLinkBelow(DestFolder, StripBackslash(folder), AttributesOfPath);
        if (link.empty()) LinkCheckedFolder = folder;
    }
    TLargeFile target;
    NewTarget made = NewTarget::Taken;
    if (link.empty()) made = CreateNewTarget(folder, targetPath, target);
    if (made == NewTarget::Failed)
        return FailedWith("its folder or the install record cannot be written");
    // The name is taken: one question about it serves the link check and
    // the move aside.
    const std::uint32_t attributes =
        made == NewTarget::Taken && link.empty() ? AttributesOfPath(targetPath) : kNoSuchPath;
    if (!DestFolder.empty() && attributes != kNoSuchPath &&
        (attributes & kReparsePointAttribute) != 0)
        link = targetPath;
    auto refuseLink = [](const std::string& path) {
        return Outcome(Ending::Failed, path + kThroughLink);
    };
    if (!link.empty()) return refuseLink(link);
    if (made != NewTarget::Made && !CreateTarget(folder, targetPath, attributes, target)) {
        // In use: the record says where the file goes aside once it is free,
        // and the file beside it that may take its new content.
        const std::vector<RecordEntry>& noted = Changes.Entries();
        const std::string aside =
            !noted.empty() && noted.back().Field(0) == targetPath ? noted.back().Field(1) : "";
        const DWORD whyNot = GetLastError();
        if (!Changes.PrepareFile(RecordKind::File, NewFileBeside(targetPath)))
            return FailedWith("the install record cannot be written");
        SetLastError(whyNot);
        switch (OpenHeldFile(targetPath, aside, target, *this, Holders)) {
        case HeldFileOutcome::Opened:
        case HeldFileOutcome::Beside:
            break;
        case HeldFileOutcome::Aborted:
            return {Ending::Cancelled, "is in use; the install was stopped there"};
        case HeldFileOutcome::Failed:
            return FailedWith("it cannot be written there");
        }
    }
    // The folder check above is made once per folder; a link swapped in
    // since would take the file elsewhere. So the file's handle, as it is
    // about to be written, must lie inside the destination in fact.
    if (!DestFolder.empty()) {
        if (!DestInsideKnown) DestInside.Trust(DestFolder);
        DestInsideKnown = true;
        const HANDLE handle = reinterpret_cast<HANDLE>(target.handle);
        if (!DestInside.Check(handle, target.name)) {
            // The rollback removes what this run made, this file too.
            const std::string path = target.name;
            LargeClose(target);
            return refuseLink(path);
        }
    }
    // The new content beside a file in use, to replace it at the restart.
    const std::string writtenPath = target.name;

    const TInstallSettings& settings = Settings();
    const std::int64_t archiveStart = settings.ArchiveOffset;
    // A chain said to start before the archive, in the directory or behind
    // it would read those bytes as the file's: the archive is corrupt, and
    // the user is told so.
    const std::int64_t dataEnd =
        ChainDataEnd(settings.ArchiveOffset, settings.ArchiveEnd, Footer.EntryCount);
    if (entry.DataOffset < 0 || entry.DataOffset >= dataEnd) {
        LargeClose(target);
        return FailedWith(kDamaged);
    }
    FileWritten = 0;
    TargetSink sink(
        target, FileWritten,
        [](void* context) {
            tinstallengine& engine = *static_cast<tinstallengine*>(context);
            engine.ReportFileProgress();
            engine.CheckPoint();
        },
        this);
    ChainEnd end;
    if (Solid.present) {
        if (!Decoding) {
            Decoding =
                std::make_unique<DecodeThread>(ImageFile, archiveStart, dataEnd, Solid,
                                               Header.Enciphered == 1 ? Decipher.get() : nullptr);
            SolidFiles = std::make_unique<SolidCursor>(Solid, Entries, *Decoding);
        }
        end = SolidFiles->Read(static_cast<std::size_t>(index), sink);
    } else {
        end = WalkChain(ImageFile, archiveStart, Header, entry, Decipher.get(), Buffers, sink,
                        dataEnd);
    }
    // Attributes last, after every byte is written: a read-only file could
    // not have been written.
    const bool attributesSet =
        end == ChainEnd::Complete && SetAttributesOfOpenFile(target, entry.Attributes);
    LargeClose(target);
    switch (end) {
    case ChainEnd::Complete:
        if (!attributesSet) SetFileAttributesA(writtenPath.c_str(), entry.Attributes);
        if (writtenPath != targetPath) {
            if (!ReplaceAtRestart(writtenPath, targetPath))
                return FailedWith("it is in use and cannot be replaced at the restart");
            LogLine(Log, {"file ", targetPath, " is in use: replaced when Windows restarts"});
        }
        LogLine(Log, {"file ", targetPath, " (", IntToText(entry.FileSize), " bytes)"});
        if (writtenPath == targetPath) return {};
        return {Ending::RestartNeeded, std::string()};
    // The installer file itself is damaged: the install fails like at a
    // corrupt block, the rest of the archive is not tried and the user is
    // told.
    case ChainEnd::Unreachable:
        return FailedWith("the archive is damaged (its data is cut short)");
    case ChainEnd::ReadFailure:
        return FailedWith("the installer file cannot be read");
    case ChainEnd::CorruptBlock:
        return FailedWith("the archive is damaged (a block fails its check)");
    case ChainEnd::SinkFailure:
        return FailedWith("it cannot be written there (is the disk full?)");
    }
    return FailedWith(kDamaged);
}

Outcome tinstallengine::BeginRecord() {
    const TInstallSettings& s = Settings();
    const std::string mainExe = s.MainExeName.Get();
    // The uninstaller and the record go to a folder of the product's own,
    // named by its identity, which the uninstall removes.
    const std::string id = ProductId(s);
    const bool forUser = InstallsForUser();
    UninstallerPlace = UninstallerFolder(id);
    // Never a name relative to wherever the program was started.
    if (UninstallerPlace.empty())
        return {Ending::Failed, "the system names no folder for the uninstaller"};
    UninstallerExe = PathIn(UninstallerPlace, kUninstallerName);
    UninstallArguments =
        Concat({"-ui ", id, forUser ? " " : "", forUser ? kCurrentUserSwitch : ""});
    RegistryLogPrefix = forUser ? "registry HKCU\\" : "registry HKLM\\";
    if (RecordPath.empty()) RecordPath = InstallRecordPath(id);
    EntryKey = EntryKeyOf(id);
    const std::string installed = InstalledEntryKey(s);
    EarlierEntryKey = installed != EntryKey ? installed : std::string();
    const std::string earlierPath = ReadProductText(installed, kInstallRecordValue);
    Earlier.clear();
    if (!earlierPath.empty()) {
        Result<std::vector<RecordEntry>> earlier = ReadInstallRecord(earlierPath, FromLegacyRecord);
        if (earlier.Ok())
            Earlier = earlier.Take();
        else
            LogLine(Log, {"the installed version's record is not used: ", earlier.Message()});
    }
    // Read as the uninstall reads it, before anything is changed.
    if (EarlierLineOutside != nullptr) {
        std::vector<RecordEntry> unwrapped = Earlier;
        for (RecordEntry& line : unwrapped) Unwrap(line);
        if (const std::string outside = EarlierLineOutside(unwrapped); !outside.empty())
            return {Ending::CannotBegin,
                    Concat({"The installed version's uninstall information reaches outside the "
                            "user's own folders and keys (",
                            outside, "). Nothing was changed."})};
    }
    ForceFolder(UninstallerPlace);
    if (!Changes.Begin(RecordPath,
                       {s.ProductName.View(), s.Version.View(), mainExe, DestFolder,
                        s.StartMenuFolder.View(), s.AppDataFolder.View()},
                       Earlier))
        return {Ending::Failed, Concat({"the install record ", RecordPath, " cannot be written"})};
    // The installed version's services stop before their files are replaced.
    for (const RecordEntry& e : Earlier)
        if (e.kind == RecordKind::Service) {
            Changes.NoteStoppedService(e.Field(0));
            StopService(e.Field(0));
        }
    return {};
}

void tinstallengine::RollBack() {
    Synchronize([this] { host_.ShowRollingBack(); });
    LargeClose(UninstallerFile);
    Changes.RollBack(Log);
    RemoveUninstallerFolder(UninstallerExe);
}

namespace {

// The kind and path of a record line, folded to one number, letter case aside.
std::uint32_t PathKey(const RecordEntry& e) {
    std::uint32_t h = 2166136261u ^ static_cast<std::uint8_t>(e.kind);
    for (const char c : e.Field(0))
        h = (h ^ static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c)) * 16777619u;
    return h;
}

}  // namespace

void tinstallengine::FinishRecord() {
    Changes.Finish();
    // An install made before identities: its entry, record and uninstaller
    // (unless it is the one all such installs share) give way to this one's.
    if (!EarlierEntryKey.empty()) {
        const std::string record = ReadProductText(EarlierEntryKey, kInstallRecordValue);
        DeleteKeyTree(ProductRegistryRoot(), EarlierEntryKey);
        if (!record.empty() && !SamePath(record, RecordPath)) DeleteFileA(record.c_str());
        for (const RecordEntry& e : Earlier)
            if (e.kind == RecordKind::Uninstaller && !IsSharedUninstaller(e.Field(0)) &&
                !SamePath(e.Field(0), UninstallerExe) && DeleteFileA(e.Field(0).c_str()))
                RemoveUninstallerFolder(e.Field(0));
    }
    // What this run wrote, in a table of path numbers (open addressing, half
    // empty): an upgrade of thousands of files looks each earlier one up in a
    // step or two. 0 marks a free slot.
    std::vector<std::uint32_t> written(2 * Changes.Entries().size() + 1);
    auto slot = [&written](std::uint32_t key) {
        std::size_t i = key % written.size();
        while (written[i] != 0 && written[i] != key) i = (i + 1) % written.size();
        return i;
    };
    for (const RecordEntry& mine : Changes.Entries()) {
        const std::uint32_t key = PathKey(mine) | 1;
        written[slot(key)] = key;
    }
    for (auto it = Earlier.rbegin(); it != Earlier.rend(); ++it) {
        RecordEntry& e = *it;
        Unwrap(e);
        if (written[slot(PathKey(e) | 1)] != 0) continue;
        switch (e.kind) {
        case RecordKind::File:
        case RecordKind::Shortcut:
            SetFileAttributesA(e.Field(0).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(e.Field(0).c_str());
            break;
        case RecordKind::Folder:
            RemoveDirectoryA(e.Field(0).c_str());
            break;
        case RecordKind::Service:
            UninstallService(e.Field(1));
            break;
        default:
            break;
        }
    }
}

void tinstallengine::Execute() {
    // SetUp failed, or no record can be kept.
    ended_ = Buffers.in ? BeginRecord() : FailedWith("the archive is not open");
    if (!ended_.Succeeded()) {
        LogLine(Log, {"error: ", ended_.Message()});
        // The user hears the reason of a refusal, and only the general
        // message of a failure.
        if (ended_.Kind() != Ending::CannotBegin) ended_ = FailedWith(kInstallError);
    } else {
        for (const TArchiveEntry& entry : Entries) WorkTotal += entry.FileSize + kFileWork;
        for (std::size_t i = 0; i < Entries.size(); ++i) {
            FileIndex = static_cast<int>(i);
            FileWritten = 0;
            ReportFileProgress();
            Outcome file = ExtractFile(static_cast<int>(i));
            if (!file.Succeeded()) {
                const TArchiveEntry& entry = Entries[i];
                const bool stopped = file.Kind() == Ending::Cancelled;
                LogLine(Log, {"error: ", entry.RelativeFolder.View(), "\\", entry.FileName.View(),
                              stopped ? " " : " could not be extracted: ", file.Message()});
                if (stopped)
                    ended_ = std::move(file);
                else if (file.Message().ends_with(kThroughLink))
                    ended_ = {Ending::Failed, Concat({kInstallError, "\n\n", file.Message()})};
                else
                    ended_ = FailedWith(kInstallError);
                break;
            }
            if (file.Kind() == Ending::RestartNeeded) ended_ = std::move(file);
            WorkDone += Entries[i].FileSize + kFileWork;
            if (Terminated()) break;
            CheckPoint();
        }
    }
    // The decoder reads the installer file, which the second stage reads too.
    SolidFiles.reset();
    Decoding.reset();
    // The programs closed for files in use run again, on the new files.
    Holders.RestartClosed();
    if (Terminated()) return RollBack();
    if (!ended_.Succeeded()) {
        if (ended_.Kind() != Ending::CannotBegin) RollBack();
        CallInstallDone();
        return;
    }

    // Second stage; from here on the terminate request is not looked at.
    Sleep(100);
    ReportProgress(90);
    CheckPoint();

    SecondStageFailed = false;
    CopyUninstaller();
    LargeClose(UninstallerFile);
    LargeClose(ImageFile);
    ReportProgress(95);
    CheckPoint();

    WriteAppPaths();
    CheckPoint();
    if (IsOsVersion5OrLater()) InstallServices();
    CheckPoint();
    WriteUninstallEntry();
    CheckPoint();
    MakeShortcuts();
    CheckPoint();

    if (SecondStageFailed) {
        ended_ = FailedWith(kInstallError);
        RollBack();
    } else {
        FinishRecord();
    }
    Sleep(200);
    ReportProgress(100);
    Sleep(40);
    CallInstallDone();
}

void tinstallengine::CopyUninstaller() {
    if (!LargeSeek(ImageFile, 0)) return;
    const std::string& path = UninstallerExe;
    const SystemFolderWrites unredirected;
    if (!Changes.PrepareFile(RecordKind::Uninstaller, path))
        return StageFailed(Concat({"the uninstaller ", path, " cannot be replaced"}));
    // The one it replaced waits aside and comes back with the rollback.
    if (!LargeCreate(UninstallerFile, path))
        return StageFailed(Concat({"the uninstaller ", path, " cannot be written"}));
    const std::int64_t limit = Settings().ArchiveOffset;
    std::uint8_t* buffer = Buffers.in;
    for (std::int64_t position = LargePosition(ImageFile); position < limit;
         position = LargePosition(ImageFile)) {
        // Full chunks, then the remainder. Measured from the position rather
        // than as limit mod 65,536, so a short read cannot carry the copy
        // past the program image.
        std::uint32_t count = static_cast<std::uint32_t>(
            limit - position < kCopyChunk ? limit - position : kCopyChunk);
        if (position >= 0) LargeRead(ImageFile, buffer, count);
        // The copy is the bare program: its own certificate entry and
        // checksum, not those that signing gave the installer.
        if (position == 0) RestoreProgramHeaders(buffer, count, Settings());
        // The image is shorter than it claims, or the disk is full: a
        // truncated uninstaller would not run, so none is left behind. Only
        // the failed write fails the stage; a short image has no uninstaller
        // to give.
        const bool written = count != 0 && position >= 0 &&
                             LargeWrite(UninstallerFile, buffer, static_cast<std::int32_t>(count));
        if (!written) {
            if (count != 0 && position >= 0)
                StageFailed(Concat({"the uninstaller ", path, " cannot be written"}));
            LargeClose(UninstallerFile);
            DeleteFileA(path.c_str());
            return;
        }
    }
}

void tinstallengine::StageFailed(const std::string& message) {
    SecondStageFailed = true;
    LogLine(Log, {"error: ", message});
}

void tinstallengine::WriteProductValue(const std::string& key, const char* name, TextPart text) {
    const std::string value(text.data, text.size);
    const Status written = Changes.WriteString(ProductRegistryRoot(), key, name, value);
    if (!written.Ok()) return StageFailed(written.Message());
    LogLine(Log, {RegistryLogPrefix, key, " ", *name ? name : "(default)", " = \"", value, "\""});
}

void tinstallengine::WriteProductNumber(const std::string& key, const char* name,
                                        unsigned long value) {
    const Status written = Changes.WriteNumber(ProductRegistryRoot(), key, name, value);
    if (!written.Ok()) return StageFailed(written.Message());
    LogLine(Log, {RegistryLogPrefix, key, " ", name, " = ", IntToText(value)});
}

void tinstallengine::TryShortcut(const std::string& target, const std::string& arguments,
                                 const std::string& description, const std::string& workingFolder,
                                 const std::string& folder, const std::string& caption) {
    const std::string linkFile = PathIn(folder, Concat({CleanFileName(caption), ".lnk"}));
    if (!Changes.PrepareFile(RecordKind::Shortcut, linkFile))
        return StageFailed(Concat({"the shortcut ", linkFile, " cannot be replaced"}));
    const Status made = MakeShortcut(target, arguments, description, workingFolder, linkFile);
    if (!made.Ok()) return StageFailed(made.Message());
    LogLine(Log, {"shortcut ", linkFile, " -> ", target, arguments.empty() ? "" : " ", arguments});
}

bool tinstallengine::MakesDesktopShortcut() const {
    return !(ProductShortcuts(Settings()) & kNoDesktopShortcut) && DesktopShortcut;
}

bool tinstallengine::ReadFolder(const Result<std::string>& folder, std::string& path) {
    if (!folder.Ok()) {
        StageFailed(folder.Message());
        return false;
    }
    path = folder.Value();
    return true;
}

void tinstallengine::WriteAppPaths() {
    const TInstallSettings& s = Settings();
    const std::string productName = s.ProductName.Get();
    const std::string key = Concat({kAppPathsKey, s.MainExeName.View()});
    WriteProductValue(key, "", PathIn(DestFolder, s.MainExeName.View()));
    WriteProductValue(key, kPathValue, DestFolder);
    WriteProductValue(key, kDisplayNameValue, productName);
    WriteProductValue(key, kStartPathValue, s.StartMenuFolder.View());
    std::string desktop;
    if (MakesDesktopShortcut() && ReadFolder(GetDesktopPath(!InstallsForUser()), desktop))
        WriteProductValue(key, kDesktopValue,
                          Concat({AppendBackslash(desktop), CleanFileName(productName), ".lnk"}));
    WriteProductValue(key, kAppDataValue, s.AppDataFolder.View());
    // How the uninstaller knows to remove the product from the 64-bit view.
    if (IsX64Product(s)) WriteProductValue(key, kArchitectureValue, "x64");
}

void tinstallengine::InstallServices() {
    const TInstallSettings& s = Settings();
    const std::string key = Concat({kAppPathsKey, s.MainExeName.View()});
    for (int slot = 0; slot < kServiceSlots && !s.ServiceFiles[slot].Empty(); ++slot) {
        const std::string name = s.ServiceNames[slot].Get();
        const std::string program = PathIn(DestFolder, s.ServiceFiles[slot].View());
        const std::string number = IntToText(slot);
        Changes.NoteService(name, program);
        RunLogged(Concat({"\"", program, "\" /install /silent"}));
        RunLogged(NetCommand("start", name));
        WriteProductValue(key, Concat({kServiceFileValue, number}).c_str(),
                          s.ServiceFiles[slot].View());
        WriteProductValue(key, Concat({kServiceNameValue, number}).c_str(), name);
    }
}

void tinstallengine::WriteUninstallEntry() {
    const TInstallSettings& s = Settings();
    const std::string& key = EntryKey;
    const std::string uninstall = Concat({QuoteIfBlank(UninstallerExe), " ", UninstallArguments});
    WriteProductValue(key, kUninstallDisplayNameValue, s.ProductName.View());
    WriteProductValue(key, kUninstallStringValue, uninstall);
    // What the list of installed programs and package managers read besides.
    WriteProductValue(key, kQuietUninstallStringValue, Concat({uninstall, " ", kSilentSwitch}));
    WriteProductValue(key, kDisplayVersionValue, s.Version.View());
    if (const TInstallExtension* extension = FindExtension(s)) {
        if (!extension->Publisher.Empty())
            WriteProductValue(key, kPublisherValue, extension->Publisher.View());
        if (!extension->Url.Empty())
            WriteProductValue(key, kUrlInfoAboutValue, extension->Url.View());
    }
    WriteProductValue(key, kInstallLocationValue, DestFolder);
    WriteProductValue(key, kDisplayIconValue, PathIn(DestFolder, s.MainExeName.View()));
    WriteProductNumber(key, kEstimatedSizeValue, InstalledKilobytes());
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    WriteProductValue(key, kInstallDateValue, date);
    WriteProductNumber(key, kNoModifyValue, 1);
    WriteProductNumber(key, kNoRepairValue, 1);
    WriteProductValue(key, kInstallRecordValue, RecordPath);
    // How the uninstaller knows to remove the product from the 64-bit view.
    if (IsX64Product(s)) WriteProductValue(key, kArchitectureValue, "x64");
}

unsigned long tinstallengine::InstalledKilobytes() const {
    std::int64_t bytes = 0;
    for (const TArchiveEntry& entry : Entries)
        if (entry.FileSize > 0) bytes += entry.FileSize;
    return static_cast<unsigned long>((bytes + 1023) / 1024);
}

void tinstallengine::RunLogged(const std::string& commandLine) {
    unsigned long exitCode = 0;
    if (!RunHidden(commandLine, 10000, &exitCode)) {
        LogLine(Log, {"service command ", commandLine, " could not be started"});
    } else {
        LogLine(Log, {"service command ", commandLine, " ended with ", IntToText(exitCode)});
    }
}

void tinstallengine::MakeShortcuts() {
    const TInstallSettings& s = Settings();
    const std::string productName = s.ProductName.Get();
    const std::string none;
    const std::string description = TrimBlanks(productName);
    const std::string mainExe = PathIn(DestFolder, s.MainExeName.View());
    const std::string workingFolder = StripBackslash(DestFolder);

    // An install for all users makes its shortcuts where every user sees
    // them, whoever runs it. A folder the shell cannot name fails the stage
    // and leaves out the shortcuts that would go there, rather than writing
    // them relative to wherever the program was started.
    const bool allUsers = !InstallsForUser();
    const std::uint8_t leftOut = ProductShortcuts(s);
    std::string programs, startMenu, desktop;
    if (ReadFolder(GetProgramsPath(allUsers), programs) &&
        ReadFolder(GetStartMenuPath(allUsers), startMenu)) {
        ShortcutFolder =
            AppendBackslash(Concat({StripBackslash(programs), s.StartMenuFolder.View()}));
    } else {
        ShortcutFolder.clear();
    }
    // The product's Start-menu folder only when a shortcut goes there.
    const bool inFolder = !(leftOut & kNoMainShortcut) || !(leftOut & kNoUninstallShortcut) ||
                          !s.ShortcutTargets[0].Empty();
    if (!ShortcutFolder.empty() && (!inFolder || Changes.MakeFolder(ShortcutFolder))) {
        if (!(leftOut & kNoMainShortcut))
            TryShortcut(mainExe, none, description, workingFolder, ShortcutFolder, productName);
        if (!(leftOut & kNoStartMenuShortcut))
            TryShortcut(mainExe, none, description, workingFolder, startMenu, productName);
        for (int slot = 0; slot < kShortcutSlots && !s.ShortcutTargets[slot].Empty(); ++slot) {
            // "viewer.exe -tray": the program before the first "-", its
            // arguments from the "-" on.
            const std::string text = s.ShortcutTargets[slot].Get();
            const std::size_t dash = text.find('-');
            const std::string target = text.substr(0, dash);
            const std::string arguments = dash == std::string::npos ? "" : text.substr(dash);
            const std::string caption = s.ShortcutCaptions[slot].Get();
            TryShortcut(PathIn(DestFolder, target), arguments, TrimBlanks(caption), workingFolder,
                        ShortcutFolder, caption);
        }
        const std::string uninstallCaption = Concat({"Uninstall ", description});
        if (!(leftOut & kNoUninstallShortcut))
            TryShortcut(UninstallerExe, UninstallArguments, uninstallCaption, UninstallerPlace,
                        ShortcutFolder, uninstallCaption);
    }
    if (MakesDesktopShortcut() && ReadFolder(GetDesktopPath(allUsers), desktop))
        TryShortcut(mainExe, none, description, workingFolder, desktop, productName);
}
