// Reading an installer file on the host: the settings record, the archive
// directory and every file's chain, through the same reader the program uses.
// kvzdump is a thin front end over these; tests call them directly.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cmfunit/largefile.h"
#include "payload/archive.h"
#include "payload/decipher.h"
#include "payload/kvz.h"
#include "payload/settings.h"

struct OpenedInstaller {
    TLargeFile file;
    std::int64_t size = 0;
    TInstallSettings settings{};
    std::string licence;  // when HasLicence, up to its first zero byte
    TArchiveHeader header{};
    TArchiveFooter footer{};
    std::vector<TArchiveEntry> entries;
    std::int64_t dataEnd = 0;  // where the chains end, from the archive start

    OpenedInstaller() = default;
    OpenedInstaller(const OpenedInstaller&) = delete;
    OpenedInstaller& operator=(const OpenedInstaller&) = delete;
    ~OpenedInstaller() { LargeClose(file); }
};

// Opens `path`, reads and checks the record (marker, positions), the licence,
// the archive header and the directory. False with a message otherwise.
bool OpenInstaller(const std::string& path, OpenedInstaller& installer, std::string& error);

// Walks the chain of entry `index` into `sink`.
ChainEnd ReadEntry(OpenedInstaller& installer, std::size_t index, const DecipherState* decipher,
                   BlockSink& sink);

// Text for an outcome ("complete", "corrupt block", ...).
const char* ChainEndText(ChainEnd end);

// The commands of kvzdump; each writes its report to `out` and problems to
// `err`, and returns the process exit code (0 = no fault).
int DumpInfo(const std::string& path, std::ostream& out, std::ostream& err);
int DumpList(const std::string& path, std::ostream& out, std::ostream& err);
int DumpTest(const std::string& path, const std::string& password, std::ostream& out,
             std::ostream& err);
int DumpExtract(const std::string& path, const std::string& folder, const std::string& password,
                std::ostream& out, std::ostream& err);

// The first line of a password file, without its line break; false when the
// file cannot be read or the password is empty.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);
