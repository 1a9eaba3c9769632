#include "engine/recordedchanges.h"

#include <cstring>

#include "cmfunit/folders.h"
#include "cmfunit/names.h"
#include "cmfunit/unicode.h"
#include "cmfunit/registry.h"
#include "cmfunit/shell.h"
#include "cmfunit/text.h"
#include "engine/registration.h"

namespace {

// True for a folder as well as a file.
bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A free name beside `path` to keep the file there aside.
std::string KeepAside(const std::string& path) {
    std::string aside = Concat({path, ".orv-kept"});
    for (int n = 1; Exists(aside) && n < 10; ++n) aside = Concat({path, ".orv-kept", IntToText(n)});
    return aside;
}

// Deletes a file, read-only or not.
void RemoveFile(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// A file this run wrote goes; the one it replaced, when it was moved aside,
// comes back. When the move aside never happened the file there is still
// the one that was there before, and stays.
void UndoFile(const RecordEntry& entry) {
    const std::string& path = entry.Field(0);
    const std::string& aside = entry.Field(1);
    // No aside name means that nothing was there before, so deleting the new file is the whole
    // undo.
    if (aside.empty()) return RemoveFile(path);
    if (!Exists(aside)) return;
    RemoveFile(path);
    MoveFileA(aside.c_str(), path.c_str());
}

// The value as a record keeps it: "" when there is none, else its type and
// its bytes, each byte as two letters 'a' to 'p' (so that nothing needs escaping).
std::string PriorValue(HKEY root, const std::string& key, const char* name) {
    // A REG_DWORD of 1 has type 4 and the bytes 01 00 00 00, so it is kept as "aeaaaaaa" followed
    // by "abaaaaaa". The type alone takes eight letters, which tells an existing value without
    // data from a missing one, kept as "".
    std::string prior = kNoPriorValue;
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | ProductRegistryView(), &h) != ERROR_SUCCESS)
        return prior;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // Four bytes in front are for the type; the data is read in behind them.
        std::string data(size + 4, '\0');
        CopyMemory(data.data(), &type, 4);
        if (RegQueryValueExA(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data() + 4),
                             &size) == ERROR_SUCCESS) {
            data.resize(size + 4);
            for (const char c : data) {
                prior += static_cast<char>('a' + ((c >> 4) & 0xF));
                prior += static_cast<char>('a' + (c & 0xF));
            }
        }
    }
    RegCloseKey(h);
    return prior;
}

}  // namespace

void RestoreValue(const RecordEntry& entry, bool remove) {
    const HKEY root = RootOf(entry.Field(0));
    if (root == nullptr) return;
    const std::string& prior = entry.Field(3);
    const bool put = !remove && prior.size() >= 8;
    HKEY h = nullptr;
    if ((put ? RegCreateKeyExA(root, entry.Field(1).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS | ProductRegistryView(), nullptr, &h, nullptr)
             : RegOpenKeyExA(root, entry.Field(1).c_str(), 0, KEY_SET_VALUE | ProductRegistryView(),
                             &h)) != ERROR_SUCCESS)
        return;
    if (!put) {
        RegDeleteValueA(h, entry.Field(2).c_str());
    } else {
        std::string data;
        for (std::size_t i = 0; i + 1 < prior.size(); i += 2)
            data += static_cast<char>(((prior[i] - 'a') << 4) | (prior[i + 1] - 'a'));
        DWORD type = 0;
        CopyMemory(&type, data.data(), 4);
        RegSetValueExA(h, entry.Field(2).c_str(), 0, type,
                       reinterpret_cast<const BYTE*>(data.data() + 4),
                       static_cast<DWORD>(data.size() - 4));
    }
    RegCloseKey(h);
}

namespace {

bool KeyExists(HKEY root, const std::string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | ProductRegistryView(), &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

}  // namespace

bool InstallsForUser() { return ProductRegistryRoot() == HKEY_CURRENT_USER; }

std::string UninstallerFolder(const std::string& productId) {
    const Result<std::string> base =
        InstallsForUser() ? GetLocalAppDataPath() : GetProgramFilesPath();
    return base.Ok() && !base.Value().empty() ? PathIn(PathIn(base.Value(), "Orvalent"), productId)
                                              : std::string();
}

std::string InstallRecordPath(const std::string& productId) {
    return PathIn(UninstallerFolder(productId), Concat({"orvui-", productId, ".rec"}));
}

bool IsSharedUninstaller(const std::string& path) {
    const std::size_t name = path.rfind('\\');
    return name != std::string::npos && SamePath(path.substr(0, name), GetWindowsPath());
}

void RemoveUninstallerFolder(const std::string& uninstaller) {
    char folder[kPathTextSize];
    lstrcpynA(folder, uninstaller.c_str(), kPathTextSize);
    for (int level = 0; level < 2; ++level) {
        char* name = strrchr(folder, '\\');
        if (name == nullptr) return;
        *name = '\0';
        if (!RemoveDirectoryA(folder)) return;
    }
}

std::string FromLegacyRecord(const std::string& field) {
    // A character the program's code page lacks stays written as U+XXXX: a
    // name that matches nothing, so nothing else is removed in its place.
    std::string text;
    ConvertText(LegacyCodePage(), GetACP(), field, text);
    return text;
}

const char* RootName(HKEY root) { return root == HKEY_CURRENT_USER ? "HKCU" : "HKLM"; }

HKEY RootOf(const std::string& name) {
    if (name == "HKCU") return HKEY_CURRENT_USER;
    return name == "HKLM" ? HKEY_LOCAL_MACHINE : nullptr;
}

bool SamePath(const std::string& a, const std::string& b) {
    return SameText(StripBackslash(a), StripBackslash(b));
}

// The full path to net.exe keeps the search path out of the choice of program.
std::string NetCommand(const char* verb, const std::string& service) {
    return Concat({PathIn(GetSystemPath(), "net.exe "), verb, " ", QuoteIfBlank(service)});
}

void StopService(const std::string& name) { RunHidden(NetCommand("stop", name)); }

void StartService(const std::string& name) { RunHidden(NetCommand("start", name)); }

// The service's own program does the removal, so it must still be on the disk when this runs.
void UninstallService(const std::string& program) {
    RunHidden(Concat({"\"", program, "\" /uninstall /silent"}));
}

// Starts a new record at `path`, moving one already there aside so that RollBack can return it.
// From the earlier record only folders and keys are carried over, as Earlier lines.
bool RecordedChanges::Begin(const std::string& path, std::initializer_list<TextPart> product,
                            const std::vector<RecordEntry>& earlier) {
    path_ = path;
    if (Exists(path)) {
        const std::string aside = KeepAside(path);
        if (!MoveFileA(path.c_str(), aside.c_str())) return false;
        earlierKept_ = aside;
    }
    // Set only after the old record is out of the way, so that RollBack never deletes that one,
    // and before Create, so that a file left by a failed Create is deleted.
    created_ = true;  // nothing was there
    if (!writer_.Create(path)) return false;
    Note(RecordKind::Product, product);
    for (const RecordEntry& line : earlier) {
        RecordEntry entry = line;
        // An Earlier line is unwrapped before it is wrapped again, so the wrapping does not grow
        // with each install: "C", "D", "C:\App" becomes a Folder line and then the same Earlier
        // line.
        Unwrap(entry);
        if (entry.kind != RecordKind::Folder && entry.kind != RecordKind::Key) continue;
        entry.fields.insert(entry.fields.begin(), std::string(1, static_cast<char>(entry.kind)));
        Note(RecordKind::Earlier, entry.fields);
    }
    return !failed_;
}

void RecordedChanges::Note(RecordKind kind, std::initializer_list<TextPart> fields, bool mayWait) {
    std::vector<std::string> texts;
    for (const TextPart& field : fields) texts.emplace_back(field.data, field.size);
    Note(kind, std::move(texts), mayWait);
}

void RecordedChanges::Note(RecordKind kind, std::vector<std::string> fields, bool mayWait) {
    // Without a record (the engine's extraction on its own) nothing is kept.
    if (!writer_.IsOpen()) return;
    // A failed write is remembered in failed_, which the methods making changes test before they
    // go on. The entry is still added to entries_, so RollBack does not depend on what reached the
    // disk.
    if (!writer_.Add(kind, fields, mayWait)) failed_ = true;
    // What earlier installs made is a fact, not a change of this run.
    if (kind != RecordKind::Earlier) entries_.push_back({kind, std::move(fields)});
}

// For "C:\App\Sub" the search starts behind "C:\", so the levels tried are "C:\App" and then the
// whole path, when no further backslash is found. An empty path gives false.
bool RecordedChanges::MakeFolder(const std::string& folder) {
    const std::string path = StripBackslash(folder);
    // Each level that is missing, from the top: never the drive or the share.
    std::size_t start = 3;
    if (path.rfind("\\\\", 0) == 0) start = path.find('\\', path.find('\\', 2) + 1);
    for (std::size_t at = path.find('\\', start); !path.empty(); at = path.find('\\', at + 1)) {
        const std::string level = path.substr(0, at);
        if (!FolderExists(level)) {
            // Noted before it is made, so a run killed in between lists at worst a folder that
            // does not exist. The second FolderExists accepts a folder that something else made in
            // the meantime.
            Note(RecordKind::Folder, {level});
            if (failed_ || (!CreateDirectoryA(level.c_str(), nullptr) && !FolderExists(level)))
                return false;
        }
        if (at == std::string::npos) return true;
    }
    return false;
}

// The line may wait in memory, where it keeps its place: the next line that may not wait is
// written together with it, in order.
bool RecordedChanges::NoteNewFile(const std::string& path) {
    Note(RecordKind::File, {path, ""}, true);
    return !failed_;
}

bool RecordedChanges::PrepareFile(RecordKind kind, const std::string& path, DWORD attributes) {
    // Without a record a file there is simply replaced.
    if (!writer_.IsOpen()) return true;
    // Zero stands for attributes the caller does not know; Windows reports an existing file
    // without special attributes as FILE_ATTRIBUTE_NORMAL, which is not zero.
    if (attributes == 0) attributes = GetFileAttributesA(path.c_str());
    // A folder in the way is not ours to move: no file can be written there.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // The empty second field tells UndoFile that there is nothing to bring back.
        Note(kind, {path, ""});
        return !failed_;
    }
    // The name it will have is recorded before the move, so that a run killed
    // in between leaves a record that is still right (see UndoFile).
    const std::string aside = KeepAside(path);
    Note(kind, {path, aside});
    return !failed_ && MoveFileA(path.c_str(), aside.c_str());
}

Status RecordedChanges::Write(HKEY root, const std::string& key, const char* name, DWORD type,
                              const void* data, DWORD size) {
    // Both the test for the key and the reading of the prior value must come before
    // RegCreateKeyExA and RegSetValueExA, which would destroy what they look for. The Key line
    // goes before the Value line, so the backward undo handles the value first and then the key.
    if (!KeyExists(root, key)) Note(RecordKind::Key, {RootName(root), key});
    Note(RecordKind::Value, {RootName(root), key, name, PriorValue(root, key, name)});
    if (failed_) return Error{"the install record cannot be written"};
    HKEY h = nullptr;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | ProductRegistryView(), nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return Error{Concat({"the registry key ", key, " cannot be created"})};
    const LONG set = RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(h);
    if (set != ERROR_SUCCESS) return Error{Concat({"the registry value ", name, " cannot be set"})};
    return {};
}

Status RecordedChanges::WriteString(HKEY root, const std::string& key, const char* name,
                                    const std::string& value) {
    // The size counts the closing null character, as REG_SZ data should.
    return Write(root, key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

Status RecordedChanges::WriteNumber(HKEY root, const std::string& key, const char* name,
                                    DWORD value) {
    return Write(root, key, name, REG_DWORD, &value, sizeof value);
}

void RecordedChanges::NoteService(const std::string& name, const std::string& program) {
    Note(RecordKind::Service, {name, program});
}

void RecordedChanges::NoteStoppedService(const std::string& name) {
    Note(RecordKind::StoppedService, {name});
}

void RecordedChanges::Finish() {
    Note(RecordKind::Done, std::vector<std::string>());
    // The record is complete and closed before the kept files go, since without them the install
    // can no longer be undone.
    writer_.Close();
    // The test of the kind matters: the second field of a Service line is the service's program
    // and that of a Value line is its key, neither of them a file kept aside.
    for (const RecordEntry& entry : entries_)
        if (!entry.Field(1).empty() &&
            (entry.kind == RecordKind::File || entry.kind == RecordKind::Shortcut ||
             entry.kind == RecordKind::Uninstaller))
            RemoveFile(entry.Field(1));
    if (!earlierKept_.empty()) RemoveFile(earlierKept_);
}

void UndoRecord(const std::vector<RecordEntry>& entries, bool uninstall) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const RecordEntry& entry = *it;
        const std::string& first = entry.Field(0);
        switch (entry.kind) {
        case RecordKind::Shortcut:
            if (uninstall) {
                RemoveFile(first);
                break;
            }
            [[fallthrough]];
        case RecordKind::File:
        case RecordKind::Uninstaller:
            // The uninstall has removed the files already, and keeps the uninstaller.
            if (!uninstall) UndoFile(entry);
            break;
        case RecordKind::Key:
            if (!entry.Field(1).empty() && RootOf(first) != nullptr)
                DeleteKeyTree(RootOf(first), entry.Field(1));
            break;
        case RecordKind::Value:
            RestoreValue(entry, uninstall);
            if (uninstall) DeleteKeyIfEmpty(RootOf(first), entry.Field(1));
            break;
        case RecordKind::Service: {
            if (uninstall) break;
            StopService(first);
            // A service that ran before this run is the earlier install's.
            bool earlier = false;
            for (const RecordEntry& other : entries)
                earlier |=
                    other.kind == RecordKind::StoppedService && SameText(other.Field(0), first);
            if (!earlier) UninstallService(entry.Field(1));
            break;
        }
        case RecordKind::StoppedService:
            if (!uninstall) StartService(first);
            break;
        default:
            break;
        }
    }
    // Folders last: a file may have been recorded before the folder made for it.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->kind == RecordKind::Folder) RemoveDirectoryA(it->Field(0).c_str());
}

void DeleteKeyIfEmpty(HKEY root, const std::string& key) {
    HKEY h = nullptr;
    if (root == nullptr) return;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | ProductRegistryView(), &h) != ERROR_SUCCESS)
        return;
    DWORD subkeys = 1, values = 1;
    RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(h);
    if (subkeys == 0 && values == 0) RegDeleteKeyExA(root, key.c_str(), ProductRegistryView(), 0);
}

// Closes the record first, as it is deleted below. The changes are undone from entries_ in memory
// while the file still exists, so a rollback that is killed leaves its record behind. The new
// record must be gone before the earlier one can move back to the same name.
void RecordedChanges::RollBack(TLogFile* log) {
    writer_.Close();
    UndoRecord(entries_, false);
    if (created_) RemoveFile(path_);
    if (!earlierKept_.empty()) MoveFileA(earlierKept_.c_str(), path_.c_str());
    LogLine(log,
            {"rolled back ", IntToText(static_cast<std::int64_t>(entries_.size())), " changes"});
}
