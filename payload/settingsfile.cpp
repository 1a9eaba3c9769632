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

void ReadInstallerExtent(TLargeFile& file, InstallerExtent& extent) {
    extent = InstallerExtent{};
    extent.fileSize = extent.end = LargeSize(file);
    std::uint8_t headers[kPeHeaderPage];
    std::uint32_t count = sizeof headers;
    LargeReadAt(file, headers, count, 0);
    extent.isProgram = ReadPeLayout(headers, count, extent.layout);
    if (!extent.isProgram) return;
    extent.sectionsEnd = ReadSectionsEnd(headers, extent.layout);
    const PeCertificateTable table = ReadCertificateTable(headers, extent.layout);
    if (table.size != 0 && table.offset >= extent.layout.sizeOfHeaders &&
        std::int64_t{table.offset} + table.size == extent.fileSize) {
        extent.certificate = table;
        extent.end = table.offset;
    }
}

SettingsOutcome LoadInstallSettings(const std::string& path, TInstallSettings& settings,
                                    std::string& licenceText, InstallerExtent* extent) {
    licenceText.clear();
    OpenFile own;
    if (!LargeOpenRead(own.file, path)) return SettingsOutcome::CannotOpen;
    return ReadInstallSettings(own.file, settings, licenceText, extent);
}

SettingsOutcome ReadInstallSettings(TLargeFile& file, TInstallSettings& settings,
                                    std::string& licenceText, InstallerExtent* extentOut) {
    licenceText.clear();
    InstallerExtent extent;
    const SettingsOutcome read = ReadSettingsRecord(file, settings, extent);
    if (extentOut) *extentOut = extent;
    if (read == SettingsOutcome::Loaded) ReadLicence(file, extent, settings, licenceText);
    return read;
}

SettingsOutcome ReadSettingsRecord(TLargeFile& file, TInstallSettings& settings,
                                   InstallerExtent& extent) {
    ReadInstallerExtent(file, extent);
    const std::int64_t size = extent.end;
    if (size < static_cast<std::int64_t>(kSettingsSize)) return SettingsOutcome::TooShort;

    // Read into a scratch record, so a short read leaves the caller's untouched.
    TInstallSettings record;
    std::uint32_t count = kSettingsSize;
    LargeReadAt(file, &record, count, size - static_cast<std::int64_t>(kSettingsSize));
    if (count != kSettingsSize) return SettingsOutcome::TooShort;
    settings = record;

    if (!HasInstallMarker(settings)) {
        // A bare program has nothing behind its sections; bytes there without
        // a record to end them are an installer that lost its end.
        const bool attached =
            extent.sectionsEnd != 0 && static_cast<std::uint64_t>(size) > extent.sectionsEnd;
        return attached ? SettingsOutcome::Damaged : SettingsOutcome::NoMarker;
    }
    return SettingsOutcome::Loaded;
}

void ReadLicence(TLargeFile& file, const InstallerExtent& extent, TInstallSettings& settings,
                 std::string& licenceText) {
    licenceText.clear();
    if (settings.HasLicence == 0) return;
    // The licence fills [ArchiveEnd, S - 7796). A damaged record can put
    // ArchiveEnd behind the record start or before the file start; then there
    // is no licence to read, as when it cannot be read whole.
    const std::int64_t size = extent.end;
    const std::int64_t licenceLength =
        size - static_cast<std::int64_t>(kSettingsSize) - settings.ArchiveEnd;
    if (settings.ArchiveEnd < 0 || licenceLength < 0 ||
        licenceLength > std::numeric_limits<std::int32_t>::max()) {
        settings.HasLicence = 0;
        return;
    }
    std::string bytes(static_cast<std::size_t>(licenceLength), '\0');
    const auto wanted = static_cast<std::uint32_t>(licenceLength);
    std::uint32_t count = wanted;
    LargeReadAt(file, bytes.data(), count, settings.ArchiveEnd);
    if (count != wanted) {
        settings.HasLicence = 0;
        return;
    }
    licenceText = UpToZero(bytes);
}
