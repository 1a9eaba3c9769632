// Finding and validating the settings record (and the licence text) at the
// end of an installer file.
#pragma once

#include <string>

#include "cmfunit/largefile.h"
#include "payload/settings.h"

enum class SettingsOutcome {
    Loaded,      // record and (when flagged) licence read
    CannotOpen,  // the file cannot be opened: quit without a message
    TooShort,    // fewer than 7796 bytes at S - 7796: quit without a message
    NoMarker,    // "No install files attached!"
};

// Opens `path`, reads the record from its last 7796 bytes, tests the marker
// and, when HasLicence is set, reads the licence between ArchiveEnd and the
// record (cut at its first zero byte). A licence that cannot be read whole, or
// whose length is negative, clears HasLicence. The file is closed again.
SettingsOutcome LoadInstallSettings(const std::string& path, TInstallSettings& settings,
                                    std::string& licenceText);

// The same from a file that is open for reading (it stays open); never CannotOpen.
SettingsOutcome ReadInstallSettings(TLargeFile& file, TInstallSettings& settings,
                                    std::string& licenceText);

// The marker test alone: the length byte 21 and the 21 characters, exact case.
bool HasInstallMarker(const TInstallSettings& settings);
