// Opening an installer file: the settings record and licence at its end, then
// the archive header, footer and directory within the bounds the record
// gives. The program's set-up, the inspector and the fuzz target all open
// installers through OpenInstaller, so they judge a file alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmfunit/largefile.h"
#include "payload/integrity.h"
#include "payload/kvz.h"
#include "payload/settings.h"
#include "payload/settingsfile.h"
#include "payload/solidarchive.h"

enum class OpenOutcome {
    Opened,
    CannotOpen,    // the file cannot be opened
    TooShort,      // fewer than 7796 bytes at the end
    NoMarker,      // no install files attached
    Damaged,       // bytes follow the program image, but no record ends them
    NotIntact,     // the integrity check fails (or the extension record is damaged)
    BadPositions,  // not 0 < ArchiveOffset < ArchiveEnd <= the record's start
    NoHeader,      // the 856-byte archive header cannot be read
    NoFooter,      // the 8-byte footer cannot be read
    NoDirectory,   // more entries than the archive holds, or one cannot be read
};

struct InstallerFile {
    TLargeFile file;        // open for reading once Opened; closed with the object
    std::int64_t size = 0;  // the installer's own bytes: before a certificate table
    InstallerExtent extent;
    OpenOutcome outcome = OpenOutcome::CannotOpen;  // what OpenInstaller gave
    IntegrityOutcome integrity = IntegrityOutcome::Unchecked;
    TInstallSettings settings{};
    std::string licence;  // when HasLicence, up to its first zero byte
    TArchiveHeader header{};
    TArchiveFooter footer{};
    std::vector<TArchiveEntry> entries;  // in directory order
    std::int64_t dataEnd = 0;            // where the chains end, from the archive start
    SolidLayout solid;                   // the streams of a solid archive

    InstallerFile() = default;
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;
    ~InstallerFile() { LargeClose(file); }
};

// Opens `path` and reads everything before the files' data, in an order
// that trusts nothing before it is checked: the extent and the settings
// record, the integrity check (`progress` is told how far it has come), then
// the licence as ReadLicence reads it, then the archive's header, footer and
// directory (a solid archive's decoded from its stream). The positions must satisfy 0 <
// ArchiveOffset < ArchiveEnd <= S - 7796 (S: where the installer ends, before a signature), so that
// neither the header nor the footer and directory are read out of the
// program image, the licence or the record. On any outcome but Opened,
// `installer` holds what was read. The file stays open in `installer`.
OpenOutcome OpenInstaller(const std::string& path, InstallerFile& installer,
                          IntegrityProgress* progress = nullptr);

// Why the file could not be opened, in words, with the positions and sizes
// that were refused; "" for Opened.
std::string OpenOutcomeText(OpenOutcome outcome, const InstallerFile& installer);
