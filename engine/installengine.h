// The install worker: extracts every archived file into DestFolder, then
// copies the uninstaller, registers the product, installs its services and
// makes its shortcuts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmfunit/largefile.h"
#include "payload/archive.h"
#include "payload/blockunpacker.h"
#include "payload/decipher.h"
#include "payload/kvz.h"
#include "payload/settings.h"
#include "ui/thread.h"

// What the engine needs of the main form; both calls run on the
// user-interface thread while the worker waits.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual const TInstallSettings& InstallSettings() const = 0;
    virtual void ShowProgress(int position) = 0;  // 0..100
    virtual void InstallDone() = 0;               // the completion call
};

class tinstallengine : public TThread {
public:
    // Created suspended. `decipher`, when given, is owned by the engine and
    // needed only for enciphered archives.
    explicit tinstallengine(EngineHost& host, std::unique_ptr<DecipherState> decipher = nullptr);
    ~tinstallengine() override;

    bool SetUp();
    bool ExtractFile(int index);
    void ShowProgress();

    std::int64_t ArchiveBase = 0;
    std::string DestFolder;
    bool Failed = false;
    int Progress = 0;
    // The installer file to read; the running program unless a test says otherwise.
    std::string ImagePath;

protected:
    void Execute() override;

private:
    // ... fields as the engine needs them (Entries, buffers, files, ...)
};
