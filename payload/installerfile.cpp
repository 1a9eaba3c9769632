#include "payload/installerfile.h"

#include "payload/archive.h"
#include "payload/extension.h"
#include "payload/settingsfile.h"

namespace {

OpenOutcome Open(const std::string& path, InstallerFile& in, IntegrityProgress* progress) {
    if (!LargeOpenRead(in.file, path)) return OpenOutcome::CannotOpen;
    const SettingsOutcome read = ReadSettingsRecord(in.file, in.settings, in.extent);
    in.size = in.extent.end;
    switch (read) {
    case SettingsOutcome::Loaded:
        break;
    case SettingsOutcome::CannotOpen:
        return OpenOutcome::CannotOpen;
    case SettingsOutcome::TooShort:
        return OpenOutcome::TooShort;
    case SettingsOutcome::NoMarker:
        return OpenOutcome::NoMarker;
    case SettingsOutcome::Damaged:
        return OpenOutcome::Damaged;
    }
    in.integrity = CheckIntegrity(in.file, in.extent, in.settings, progress);
    if (in.integrity == IntegrityOutcome::Damaged) return OpenOutcome::NotIntact;
    ReadLicence(in.file, in.extent, in.settings, in.licence);

    const std::int64_t offset = in.settings.ArchiveOffset, end = in.settings.ArchiveEnd;
    const std::int64_t recordStart = in.size - static_cast<std::int64_t>(kSettingsSize);
    if (!(offset > 0 && offset < end && end <= recordStart)) return OpenOutcome::BadPositions;

    if (!ReadArchiveHeader(in.file, offset, in.header)) return OpenOutcome::NoHeader;
    if (!ReadArchiveFooter(in.file, in.settings.ArchiveEnd, in.footer))
        return OpenOutcome::NoFooter;
    if (const TInstallExtension* extension = FindExtension(in.settings);
        extension != nullptr && extension->Compression == kCompressionLzma) {
        // The footer counts no entries: the directory is a stream before it.
        in.dataEnd = ChainDataEnd(in.settings.ArchiveOffset, in.settings.ArchiveEnd, 0);
        LzmaProperties properties;
        StreamBlocks blocks(in.file, offset, in.dataEnd, nullptr);
        std::vector<std::uint8_t> directory;
        if (in.footer.EntryCount != 0 ||
            !ParseLzmaProperties(extension->DirectoryProperties, extension->DirectorySize,
                                 properties) ||
            !blocks.Begin(extension->DirectoryOffset, kDirectorySeed) ||
            !DecodeWholeStream(blocks, properties, extension->DirectorySize, directory) ||
            !ParseSolidDirectory(directory, extension->DirectoryOffset, in.solid, in.entries))
            return OpenOutcome::NoDirectory;
        return OpenOutcome::Opened;
    }
    if (!ReadArchiveEntries(in.file, in.settings.ArchiveOffset, in.settings.ArchiveEnd, in.footer,
                            in.entries))
        return OpenOutcome::NoDirectory;
    in.dataEnd =
        ChainDataEnd(in.settings.ArchiveOffset, in.settings.ArchiveEnd, in.footer.EntryCount);
    return OpenOutcome::Opened;
}

}  // namespace

// Open returns from many places; storing its result here keeps in.outcome equal to the returned
// value for each of them.
OpenOutcome OpenInstaller(const std::string& path, InstallerFile& in, IntegrityProgress* progress) {
    in.outcome = Open(path, in, progress);
    return in.outcome;
}

std::string OpenOutcomeText(OpenOutcome outcome, const InstallerFile& in) {
    switch (outcome) {
    case OpenOutcome::Opened:
        return "";
    case OpenOutcome::CannotOpen:
        return "cannot open";
    case OpenOutcome::TooShort:
        return "too short to hold a settings record";
    case OpenOutcome::NoMarker:
        return "no install files attached (marker missing)";
    case OpenOutcome::Damaged:
        return "damaged: data follows the program image, but no settings record ends it (cut "
               "short?)";
    case OpenOutcome::NotIntact:
        return "the integrity check FAILS: the installer is damaged";
    case OpenOutcome::BadPositions:
        return "ArchiveOffset " + std::to_string(in.settings.ArchiveOffset) + " and ArchiveEnd " +
               std::to_string(in.settings.ArchiveEnd) + " do not fit a file of " +
               std::to_string(in.size) + " bytes";
    case OpenOutcome::NoHeader:
        return "the archive header cannot be read";
    case OpenOutcome::NoFooter:
        return "the archive footer cannot be read";
    case OpenOutcome::NoDirectory:
        if (in.solid.present || IsSolidArchive(in.settings))
            return "the compressed directory cannot be read: the installer is damaged";
        return "the directory of " + std::to_string(in.footer.EntryCount) +
               " entries cannot be read";
    }
    return "";
}
