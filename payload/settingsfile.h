// Finding and validating the settings record (and the licence text) at the
// end of an installer file.
#pragma once

#include <cstdint>
#include <string>

#include "cmfunit/largefile.h"
#include "payload/peimage.h"
#include "payload/settings.h"

// Where an installer's own bytes lie in its file, read from the program
// image's headers before the record is looked for.
struct InstallerExtent {
    std::int64_t fileSize = 0;
    // Where the installer ends: the file's end, or, in a signed file, the
    // certificate table that signing appended behind the record. S in the
    // rules of the record and the licence is this position.
    std::int64_t end = 0;
    bool isProgram = false;          // the file begins with a Windows program's headers
    PeLayout layout;                 // when isProgram
    std::uint64_t sectionsEnd = 0;   // where the program's sections end; 0 when unknown
    PeCertificateTable certificate;  // the table that ends the file; size 0 when unsigned
    bool Signed() const { return certificate.size != 0; }
};

// Reads the extent from the file's headers. A certificate table counts only
// when it lies behind the headers and ends exactly at the file's end, as
// signing leaves it; any other entry is no signature of this file.
void ReadInstallerExtent(TLargeFile& file, InstallerExtent& extent);

enum class SettingsOutcome {
    Loaded,      // record and (when flagged) licence read
    CannotOpen,  // the file cannot be opened: quit without a message
    TooShort,    // fewer than 7796 bytes at S - 7796: quit without a message
    NoMarker,    // "No install files attached!"
    Damaged,     // bytes follow the program, but no record ends them: a file cut short
};

// Opens `path`, reads the record from the last 7796 bytes of the installer
// (before a certificate table, see InstallerExtent), tests the marker and,
// when HasLicence is set, reads the licence between ArchiveEnd and the record
// (cut at its first zero byte). A licence that cannot be read whole, or whose
// length is negative, clears HasLicence. The file is closed again.
SettingsOutcome LoadInstallSettings(const std::string& path, TInstallSettings& settings,
                                    std::string& licenceText, InstallerExtent* extent = nullptr);

// The same from a file that is open for reading (it stays open); never
// CannotOpen. `extent`, when given, receives the file's extent.
SettingsOutcome ReadInstallSettings(TLargeFile& file, TInstallSettings& settings,
                                    std::string& licenceText, InstallerExtent* extent = nullptr);

// The two steps of ReadInstallSettings, for a reader that checks the file's
// integrity between them: nothing sized by the record is allocated before
// the record is known to be intact. First the extent, the record and its
// marker;
SettingsOutcome ReadSettingsRecord(TLargeFile& file, TInstallSettings& settings,
                                   InstallerExtent& extent);
// then, when HasLicence is set, the licence (cut at its first zero byte). A
// licence that cannot be read whole, or whose length is negative, clears
// HasLicence.
void ReadLicence(TLargeFile& file, const InstallerExtent& extent, TInstallSettings& settings,
                 std::string& licenceText);

// The marker test alone: the length byte 21 and the 21 characters, exact case.
bool HasInstallMarker(const TInstallSettings& settings);
