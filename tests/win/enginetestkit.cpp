#include "engine/registration.h"
#include "tests/win/enginetestkit.h"

#include "tests/common/productplaces.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstring>

#include "cmfunit/folders.h"
#include "cmfunit/text.h"

namespace enginetest {

// Succeeds only when every byte was written, so a short write counts as failure. Empty input skips
// WriteFile and leaves an empty file, since CREATE_ALWAYS truncates an existing one.
bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        bytes.empty() ||
        (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size());
    CloseHandle(file);
    return ok;
}

bool ReadFileBytes(const std::string& path, Bytes& bytes) {
    bytes.clear();
    // Sharing for write as well lets the read succeed while another handle has the file open for
    // writing, if that handle shares reading.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::uint8_t chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    CloseHandle(file);
    return true;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Bytes PatternBytes(std::size_t length, std::uint32_t seed) {
    Bytes out(length);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < length; ++i) {
        // The mask changes only every 97 bytes, so within such a run the 20-character text repeats
        // under one mask and compresses. Byte 97 starts the next run at text index 17, so runs
        // don't line up with the text.
        if (i % 97 == 0) x = x * 1103515245u + 12345u;
        out[i] = static_cast<std::uint8_t>("install engine test "[i % 20] ^ ((x >> 16) & 0x0F));
    }
    return out;
}

Bytes NoiseBytes(std::size_t length, std::uint32_t seed) {
    Bytes out(length);
    // Seed 0 still gives a nonzero state here; the shifts and XORs below would turn a zero state
    // into nothing but zeros.
    std::uint32_t x = seed ^ 0x9E3779B9u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

// Counts back from the archive's end, where the footer follows the directory. With three entries,
// index 2 lies one entry size before the footer and index 0 three. The index must be below the
// entry count.
std::int64_t Installer::EntryPosition(std::size_t index) const {
    return std::int64_t{settings.ArchiveEnd} - std::int64_t{kArchiveFooterSize} -
           static_cast<std::int64_t>(entries.size() - index) * std::int64_t{kArchiveEntrySize};
}

// DataOffset counts from the start of the archive, not of the file, so the archive's own offset is
// added.
std::int64_t Installer::ChainPosition(std::size_t index) const {
    return std::int64_t{settings.ArchiveOffset} + entries[index].DataOffset;
}

// The change is made to the entry in memory first and the whole entry is then copied over its
// place in the bytes, so the two stay equal.
void Installer::PatchEntry(std::size_t index, const std::function<void(TArchiveEntry&)>& change) {
    change(entries[index]);
    std::memcpy(bytes.data() + EntryPosition(index), &entries[index], sizeof(TArchiveEntry));
}

// The offset counts from the archive's first byte and isn't checked against the size.
void Installer::PatchHeaderByte(std::size_t offset, std::uint8_t value) {
    bytes[static_cast<std::size_t>(settings.ArchiveOffset) + offset] = value;
}

Installer MakeInstaller(const std::vector<ArchiveFile>& files, const ArchiveOptions& options,
                        const ProductDescription& product, const Bytes& stub) {
    Installer installer;
    const Bytes archive = BuildArchive(files, options, &installer.entries);
    installer.bytes = AssembleInstaller(stub, archive, "", MakeSettings(product, false));
    // The settings are taken from the tail of the finished file, because the position methods need
    // the archive offsets as stored there.
    std::memcpy(&installer.settings,
                installer.bytes.data() + installer.bytes.size() - kSettingsSize, kSettingsSize);
    return installer;
}

ProductDescription TestProduct(const std::string& name, const std::string& mainExe) {
    ProductDescription product;
    product.name = name;
    product.version = "1.0";
    product.mainExe = mainExe;
    // For the name "Demo" this gives "\Orv Tests\Demo".
    product.defaultFolder = "\\Orv Tests\\" + name;
    product.startMenuFolder = "";
    product.appDataFolder = "";
    return product;
}

void FakeHost::ShowProgress(int position) {
    // Once cleared, the flag stays cleared, so one call from another thread is still visible after
    // the run.
    if (GetCurrentThreadId() != uiThread) callsOnUiThread = false;
    // Recorded before the callback, which therefore finds the current position last in the list.
    progress.push_back(position);
    if (onProgress) onProgress(*this);
}

void FakeHost::InstallDone() {
    if (GetCurrentThreadId() != uiThread) callsOnUiThread = false;
    ++doneCalls;
    failedAtDone = engine != nullptr && !engine->Ended().Succeeded();
}

RunResult RunEngine(FakeHost& host, const std::string& imagePath, const std::string& destFolder,
                    std::unique_ptr<DecipherState> decipher) {
    RunResult result;
    tinstallengine engine(host, std::move(decipher));
    host.engine = &engine;
    InstallerFile installer;
    OpenInstaller(imagePath, installer);
    result.setUp = engine.SetUp(installer);
    engine.DestFolder = destFolder;
    engine.Resume();
    engine.WaitFor();
    result.failed = !engine.Ended().Succeeded();
    result.terminated = engine.Terminated();
    host.engine = nullptr;
    return result;
}

bool ReadMachineSz(const std::string& key, const std::string& name, std::string& value) {
    value.clear();
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    // The first query fetches only type and size. Refusing size 0 keeps the size - 1 below from
    // wrapping round.
    bool ok =
        RegQueryValueExA(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ && size > 0;
    if (ok) {
        std::string data(size, '\0');
        ok = RegQueryValueExA(handle, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS &&
             data[size - 1] == '\0';
        // The stored size includes the NUL: "abc" takes 4 bytes, and the first 3 are returned.
        if (ok) value = data.substr(0, size - 1);
    }
    RegCloseKey(handle);
    return ok;
}

bool MachineValueExists(const std::string& key, const std::string& name) {
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    // Asks for neither type nor data, so a value of any type counts.
    const bool exists =
        RegQueryValueExA(handle, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return exists;
}

void DeleteMachineTree(const std::string& key) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str()); }

bool ReadShortcut(const std::string& linkFile, LinkInfo& info) {
    info = {};
    if (!FileExists(linkFile)) return false;
    CoInitialize(nullptr);
    bool ok = false;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t wide[MAX_PATH + 1] = {};
            MultiByteToWideChar(CP_ACP, 0, linkFile.c_str(), -1, wide, MAX_PATH);
            if (SUCCEEDED(file->Load(wide, STGM_READ))) {
                char text[1024] = {};
                // SLGP_RAWPATH returns the target as stored, with environment variables
                // unexpanded.
                link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
                info.target = text;
                // Emptied before each getter, so one that writes nothing yields an empty field
                // instead of the previous one's text.
                text[0] = 0;
                link->GetArguments(text, sizeof text);
                info.arguments = text;
                text[0] = 0;
                link->GetDescription(text, sizeof text);
                info.description = text;
                text[0] = 0;
                link->GetWorkingDirectory(text, sizeof text);
                info.workingFolder = text;
                ok = true;
            }
            file->Release();
        }
        // Both interfaces must be released before CoUninitialize.
        link->Release();
    }
    CoUninitialize();
    return ok;
}

void CleanRegistration(const ProductDescription& product) {
    // An empty name would make the keys below whole system keys.
    if (product.name.empty() || product.mainExe.empty()) return;
    DeleteMachineTree(kAppPathsKey + product.mainExe);
    DeleteMachineTree(kUninstallKey + product.name);
    DeleteMachineTree(ProductEntryKey(product));
    const std::string link = CleanFileName(product.name) + ".lnk";
    for (const bool allUsers : {false, true}) {
        RemoveTree(AppendBackslash(GetDesktopPath(allUsers).Value()) + link);
        RemoveTree(AppendBackslash(GetStartMenuPath(allUsers).Value()) + link);
        const std::string programs = StripBackslash(GetProgramsPath(allUsers).Value());
        if (product.startMenuFolder.empty()) {
            RemoveTree(programs + "\\" + link);
            RemoveTree(programs + "\\" + CleanFileName("Uninstall " + TrimBlanks(product.name)) +
                       ".lnk");
            for (const auto& shortcut : product.shortcuts)
                RemoveTree(programs + "\\" + CleanFileName(shortcut.caption) + ".lnk");
        } else {
            const std::size_t second = product.startMenuFolder.find('\\', 1);
            RemoveTree(programs + product.startMenuFolder.substr(0, second));
        }
    }
    RemoveTree(AppendBackslash(GetWindowsPath()) + kUninstallerName);
    RemoveTree(UninstallerFolderOf(product));
}

std::string ExeFolder() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    // Cuts before the last backslash: "C:\t\a.exe" becomes "C:\t".
    return folder.substr(0, folder.find_last_of('\\'));
}

}  // namespace enginetest
