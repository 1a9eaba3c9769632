// Finding the settings record at the end of an installer file, testing its
// marker and reading the licence that lies between the archive and the record.
#include "payload/settingsfile.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Closes the file on every way out.
struct OpenFile {
    TLargeFile file;
    ~OpenFile() { LargeClose(file); }
};

// The licence bytes up to, not including, the first zero byte.
std::string UpToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

bool HasInstallMarker(const TInstallSettings& settings) {
    // The length byte is compared first, so only a 21-character text can pass;
    // bytes of the slot behind the counted characters do not matter.
    return settings.Marker.length == kInstallMarkerLength &&
           std::memcmp(settings.Marker.chars, kInstallMarker, kInstallMarkerLength) == 0;
}

SettingsOutcome LoadInstallSettings(const std::string& path, TInstallSettings& settings,
                                    std::string& licenceText) {
    licenceText.clear();
    OpenFile own;
    if (!LargeOpenRead(own.file, path)) return SettingsOutcome::CannotOpen;
    return ReadInstallSettings(own.file, settings, licenceText);
}

SettingsOutcome ReadInstallSettings(TLargeFile& file, TInstallSettings& settings,
                                    std::string& licenceText) {
    licenceText.clear();
    const std::int64_t size = LargeSize(file);
    if (size < static_cast<std::int64_t>(kSettingsSize)) return SettingsOutcome::TooShort;

    // Read into a scratch record, so a short read leaves the caller's untouched.
    TInstallSettings record;
    std::uint32_t count = kSettingsSize;
    LargeReadAt(file, &record, count, size - static_cast<std::int64_t>(kSettingsSize));
    if (count != kSettingsSize) return SettingsOutcome::TooShort;
    settings = record;

    if (!HasInstallMarker(settings)) return SettingsOutcome::NoMarker;
    if (settings.HasLicence == 0) return SettingsOutcome::Loaded;

    // The licence fills [ArchiveEnd, S - 7796). A damaged record can put
    // ArchiveEnd behind the record start or before the file start; then there
    // is no licence to read, as when it cannot be read whole.
    const std::int64_t licenceLength =
        size - static_cast<std::int64_t>(kSettingsSize) - settings.ArchiveEnd;
    if (settings.ArchiveEnd < 0 || licenceLength < 0 ||
        licenceLength > std::numeric_limits<std::int32_t>::max()) {
        settings.HasLicence = 0;
        return SettingsOutcome::Loaded;
    }

    std::string bytes(static_cast<std::size_t>(licenceLength), '\0');
    const auto wanted = static_cast<std::uint32_t>(licenceLength);
    count = wanted;
    LargeReadAt(file, bytes.data(), count, settings.ArchiveEnd);
    if (count != wanted) {
        settings.HasLicence = 0;
        return SettingsOutcome::Loaded;
    }
    licenceText = UpToZero(bytes);
    return SettingsOutcome::Loaded;
}
