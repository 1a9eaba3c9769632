// Shared pieces of the engine tests: whole-file reads and writes, installers
// made in memory by the builder library (and patched for damaged fixtures), a
// fake main form, and registry and shortcut read-back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/installengine.h"
#include "payload/kvz.h"
#include "payload/settings.h"
#include "tests/common/tempfolder.h"
#include "tools/installerwriter.h"

namespace enginetest {

using Bytes = std::vector<std::uint8_t>;

bool WriteFileBytes(const std::string& path, const Bytes& bytes);
bool ReadFileBytes(const std::string& path, Bytes& bytes);  // false when it cannot be opened
bool FileExists(const std::string& path);
Bytes PatternBytes(std::size_t length, std::uint32_t seed);  // compressible but not trivial
Bytes NoiseBytes(std::size_t length, std::uint32_t seed);    // incompressible

// An installer made from files held in memory, written to disk on request.
struct Installer {
    Bytes bytes;
    TInstallSettings settings{};         // as stored at the end of `bytes`
    std::vector<TArchiveEntry> entries;  // as written into the directory

    std::int64_t EntryPosition(std::size_t index) const;  // file position of entry `index`
    std::int64_t ChainPosition(std::size_t index) const;  // its first block header
    // Rewrites entry `index` in the file bytes (and in `entries`).
    void PatchEntry(std::size_t index, const std::function<void(TArchiveEntry&)>& change);
    void PatchHeaderByte(std::size_t offset, std::uint8_t value);
    // Settings given to the engine are the host's; the file's stays as built,
    // its checksum sealed again as a builder that wrote the patched bytes
    // would seal it (start-up's integrity check is not what these test).
    bool WriteTo(const std::string& path) const {
        Bytes sealed = bytes;
        if (sealed.size() >= kSettingsSize) SealInstaller(sealed);
        return WriteFileBytes(path, sealed);
    }
};

Installer MakeInstaller(const std::vector<ArchiveFile>& files, const ArchiveOptions& options,
                        const ProductDescription& product, const Bytes& stub);

// A product with the given names; no services, no shortcuts.
ProductDescription TestProduct(const std::string& name, const std::string& mainExe);

// The main form as far as the engine sees it.
class FakeHost : public EngineHost {
public:
    explicit FakeHost(const TInstallSettings& settings) : settings_(settings) {}
    const TInstallSettings& InstallSettings() const override { return settings_; }
    void ShowProgress(int position) override;
    void InstallDone() override;
    void ShowRollingBack() override { ++rollingBackCalls; }

    TInstallSettings settings_;
    DWORD uiThread = GetCurrentThreadId();
    std::vector<int> progress;  // every progress call, in order
    int doneCalls = 0;
    int rollingBackCalls = 0;
    bool failedAtDone = false;  // whether the engine had failed when InstallDone came
    bool callsOnUiThread = true;
    tinstallengine* engine = nullptr;
    std::function<void(FakeHost&)> onProgress;
};

struct RunResult {
    bool setUp = false;
    bool failed = false;
    bool terminated = false;
};

// Creates the engine on this (the UI) thread, sets it up on `imagePath`,
// runs it to its end and waits for it, pumping.
RunResult RunEngine(FakeHost& host, const std::string& imagePath, const std::string& destFolder,
                    std::unique_ptr<DecipherState> decipher = nullptr);

// Registry read-back under HKEY_LOCAL_MACHINE: true when the value exists as
// REG_SZ with its terminating NUL stored.
bool ReadMachineSz(const std::string& key, const std::string& name, std::string& value);
bool MachineValueExists(const std::string& key, const std::string& name);
void DeleteMachineTree(const std::string& key);

struct LinkInfo {
    std::string target, arguments, description, workingFolder;
};
bool ReadShortcut(const std::string& linkFile, LinkInfo& info);

// Removes what a run for `product` registered: both registry keys, the
// links at the top of the Start menu and on the desktop, the Start-menu
// folder's links (the whole first level of a non-empty StartMenuFolder) and
// the uninstaller copy.
void CleanRegistration(const ProductDescription& product);

std::string ExeFolder();  // folder of the running test program, no trailing backslash

}  // namespace enginetest
