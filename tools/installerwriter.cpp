#include "tools/installerwriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>
#include <string_view>
#include <system_error>

#include "payload/extension.h"
#include "payload/integrity.h"
#include "payload/keyschedule.h"
#include "payload/password.h"
#include "payload/productid.h"
#include "payload/programimage.h"
#include "payload/settingsfile.h"
#include "tools/failure.h"
#include "tools/productcheck.h"
#include "tools/productresources.h"

namespace fs = std::filesystem;

TInstallSettings MakeSettings(const ProductDescription& product, bool hasLicence) {
    TInstallSettings s;
    std::memset(&s, 0, sizeof s);
    s.Marker.Set(std::string_view(kInstallMarker, kInstallMarkerLength));
    s.Reserved1 = 1;
    s.StartMenuFolder.Set(product.startMenuFolder);
    s.MainExeName.Set(product.mainExe);
    s.Version.Set(product.version);
    s.ProductName.Set(product.name);
    s.DefaultFolder.Set(product.defaultFolder);
    s.AppDataFolder.Set(product.appDataFolder);
    for (std::size_t i = 0; i < product.services.size() && i < kServiceSlots; ++i) {
        s.ServiceNames[i].Set(product.services[i].name);
        s.ServiceFiles[i].Set(product.services[i].file);
    }
    for (std::size_t i = 0; i < product.shortcuts.size() && i < kShortcutSlots; ++i) {
        s.ShortcutCaptions[i].Set(product.shortcuts[i].caption);
        s.ShortcutTargets[i].Set(product.shortcuts[i].target);
    }
    s.HasLicence = hasLicence ? 1 : 0;
    TInstallExtension& extension = MakeExtension(s);
    extension.Publisher.Set(product.publisher);
    extension.Url.Set(product.url);
    if (product.architecture == "x64") extension.Architecture = kArchitectureX64;
    if (product.scope == "user") extension.Scope = kScopeUser;
    if (product.scope == "either") extension.Scope = kScopeEither;
    extension.TextEncoding = kTextsUtf8;
    extension.Id.Set(product.id.empty() ? DefaultProductId(product.publisher, product.name)
                                        : product.id);
    if (product.desktopShortcut == "no") extension.Shortcuts |= kNoDesktopShortcut;
    if (product.desktopShortcut == "offer") extension.Shortcuts |= kOfferDesktopShortcut;
    if (product.startMenuShortcut == "no") extension.Shortcuts |= kNoStartMenuShortcut;
    if (product.mainShortcut == "no") extension.Shortcuts |= kNoMainShortcut;
    if (product.uninstallShortcut == "no") extension.Shortcuts |= kNoUninstallShortcut;
    return s;
}

// The extension is dereferenced unchecked, so a record without one must not be passed. This has to
// run before WriteInstallerTail, which writes its own copy of the settings.
void SealPassword(TInstallSettings& settings, const std::string& password,
                  const PasswordSalt& salt) {
    // The copy runs for the salt's own length, which must not exceed these 16 bytes.
    std::uint8_t bytes[16];
    std::copy(salt.begin(), salt.end(), bytes);
    StorePasswordCheck(*TaggedExtension(settings), MakeDecipherState(password), bytes);
}

namespace {

// Where the stored checksum lies in an installer of `size` bytes.
std::size_t ChecksumPosition(std::int64_t size) {
    // The record is the last kSettingsSize bytes, so its start is counted from the end. A smaller
    // size would wrap around, which is why SealInstaller tests the length first.
    return static_cast<std::size_t>(size) - kSettingsSize + offsetof(TInstallSettings, Reserved5) +
           offsetof(TInstallExtension, Checksum);
}

}  // namespace

bool WriteInstallerTail(ByteSink& sink, std::int64_t archiveStart, const std::string& licence,
                        TInstallSettings settings) {
    // The sink's positions are 64-bit and the record's fields 32-bit: the casts keep the value
    // only below 2 GiB.
    settings.ArchiveOffset = static_cast<std::int32_t>(archiveStart);
    // Read before the licence is written, while the sink still stands at the archive's end.
    settings.ArchiveEnd = static_cast<std::int32_t>(sink.Position());
    if (TInstallExtension* extension = TaggedExtension(settings))
        extension->ChecksumKind = kChecksumCrc32;
    const std::int64_t end = sink.Position() + static_cast<std::int64_t>(licence.size());
    const std::uint8_t zeros[8] = {};
    // If licence and record would end at 1,003, the remainder is 3 and 5 zeros bring the length to
    // 1,008. At 1,000 the inner result is 8, which the outer remainder turns into 0. At most 7
    // zeros are needed.
    const auto padding =
        static_cast<std::size_t>((8 - (end + static_cast<std::int64_t>(kSettingsSize)) % 8) % 8);
    // The chain stops at the first failed write, so the record is never written after a broken
    // licence or padding.
    return sink.Write(reinterpret_cast<const std::uint8_t*>(licence.data()), licence.size()) &&
           sink.Write(zeros, padding) && sink.WriteRecord(settings);
}

void SealInstaller(std::vector<std::uint8_t>& installer) {
    if (installer.size() < kSettingsSize) return;  // no record to seal
    // The installer must be complete here: bytes appended later would move the end from which the
    // record is found.
    const std::uint32_t value = ComputeInstallerChecksum(installer.data(), installer.size());
    WriteU32(installer.data() + ChecksumPosition(static_cast<std::int64_t>(installer.size())),
             value);
}

std::vector<std::uint8_t> AssembleInstaller(std::vector<std::uint8_t> stub,
                                            const std::vector<std::uint8_t>& archive,
                                            const std::string& licence, TInstallSettings settings) {
    std::string ignored;
    // Runs before the tail is written, since the extension is passed along with the image. A
    // refusal does not stop the assembly.
    if (TInstallExtension* extension = TaggedExtension(settings))
        PrepareProgramImage(stub, *extension, ignored);
    MemorySink sink;
    sink.Write(stub.data(), stub.size());
    const std::int64_t archiveStart = sink.Position();
    sink.Write(archive.data(), archive.size());
    WriteInstallerTail(sink, archiveStart, licence, settings);
    if (TaggedExtension(settings)) SealInstaller(sink.bytes);
    // A member is not moved implicitly on return; without the move the whole installer would be
    // copied.
    return std::move(sink.bytes);
}

namespace {

// Reads the written installer back and stores its checksum, as the
// program will compute it.
bool SealInstallerFile(FileSink& out, std::string& error) {
    // The file is read back through a second handle, which sees only what has left the sink's
    // buffer.
    if (!out.Flush()) return Fail(error, "cannot write " + out.PartPath());
    TLargeFile file;
    std::uint32_t value = 0;
    bool read = LargeOpenRead(file, out.PartPath());
    if (read) {
        InstallerExtent extent;
        ReadInstallerExtent(file, extent);
        // From here `read` tells whether the checksum was computed; the file is closed either way.
        read = ComputeInstallerChecksum(file, extent, value);
        LargeClose(file);
    }
    if (!read) return Fail(error, "cannot read back " + out.PartPath());
    std::uint8_t stored[4];
    WriteU32(stored, value);
    // Nothing is written after the record, so the sink's position is the installer's full length,
    // as ChecksumPosition needs.
    if (!out.Patch(static_cast<std::int64_t>(ChecksumPosition(out.Position())), stored,
                   sizeof stored))
        return Fail(error, "cannot write " + out.PartPath());
    return true;
}

bool ReadStub(const std::string& stubPath, std::vector<std::uint8_t>& stub, std::string& error) {
    std::ifstream in(fs::path(stubPath), std::ios::binary);
    if (!in) return Fail(error, "the program image " + Quote(stubPath) + " cannot be read");
    stub.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(error, "the program image " + Quote(stubPath) + " cannot be read");
    if (stub.empty()) return Fail(error, "the program image " + Quote(stubPath) + " is empty");
    // Built on a finished installer, the result would carry that installer's
    // archive inside its program image, and every uninstaller copied from it.
    TLargeFile file;
    if (!LargeOpenRead(file, stubPath))
        return Fail(error, "the program image " + Quote(stubPath) + " cannot be read");
    TInstallSettings settings;
    InstallerExtent extent;
    const SettingsOutcome outcome = ReadSettingsRecord(file, settings, extent);
    LargeClose(file);
    if (outcome == SettingsOutcome::Loaded) {
        return Fail(error, "the program image " + Quote(stubPath) +
                               " is a finished installer (install files are attached); "
                               "give the bare setup.exe");
    }
    return true;
}

// The least a stored build of `files` takes: every byte as it is and a
// header for each block.
std::int64_t LeastStoredSize(const std::vector<SourceFile>& files) {
    std::int64_t size = 0;
    for (const SourceFile& f : files) {
        const auto blocks = std::max<std::uint64_t>(1, (f.size + kBlockSize - 1) / kBlockSize);
        size += static_cast<std::int64_t>(f.size + blocks * sizeof(TBlockHeader));
    }
    return size;
}

// A digest of a file's bytes (two lanes of FNV-1a); 0 when it cannot be read.
std::uint64_t ContentDigest(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(kBlockSize);
    std::uint64_t a = 0xCBF29CE484222325u, b = 0x84222325CBF29CE4u;
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            a = (a ^ static_cast<std::uint8_t>(piece[static_cast<std::size_t>(i)])) *
                0x100000001B3u;
            b = (b ^ static_cast<std::uint8_t>(piece[static_cast<std::size_t>(i)])) *
                0x9E3779B97F4A7C15u;
        }
    }
    return in.bad() ? 0 : a ^ (b << 1);
}

// For solid streams: a file whose bytes an earlier file has too goes right
// behind that one, where the stream's dictionary reaches it, however far
// apart their folders lie (products carry many copies: licences, libraries).
// The rest keep their sorted order. Only files whose size another file has
// are read for it.
void PlaceCopiesTogether(std::vector<SourceFile>& files) {
    std::map<std::uint64_t, std::size_t> sizes;
    for (const SourceFile& f : files)
        if (f.size > 0) ++sizes[f.size];
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> copies;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> key(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].size == 0 || sizes[files[i].size] < 2) continue;
        key[i] = {files[i].size, ContentDigest(files[i].path)};
        copies[key[i]].push_back(i);
    }
    std::vector<SourceFile> ordered;
    std::vector<bool> placed(files.size(), false);
    ordered.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (placed[i]) continue;
        placed[i] = true;
        ordered.push_back(files[i]);
        if (key[i].first == 0) continue;
        for (const std::size_t j : copies[key[i]]) {
            if (placed[j]) continue;
            placed[j] = true;
            ordered.push_back(files[j]);
        }
    }
    files = std::move(ordered);
}

}  // namespace

void NameSolidDirectory(TInstallExtension& extension, const ArchiveWriter::SolidDirectory& solid) {
    extension.Compression = kCompressionLzma;
    extension.DirectoryProperties = solid.properties;
    extension.DirectoryOffset = solid.offset;
    extension.DirectorySize = solid.size;
}

bool BuildInstaller(const ProductDescription& product, const std::string& stubPath,
                    const std::string& outputPath, const BuildOptions& options,
                    std::string& error) {
    PreparedProduct p;
    if (!PrepareProduct(product, p, error)) return false;
    std::vector<std::uint8_t> stub;
    if (!ReadStub(stubPath, stub, error)) return false;
    if (std::string fault; !WriteProductResources(p, stub, fault))
        return Fail(error, "the program image " + Quote(stubPath) +
                               " cannot take the product's icon and version: " + fault);
    TInstallSettings settings = MakeSettings(p.texts, p.hasLicence);
    if (!PrepareProgramImage(stub, *TaggedExtension(settings), error))
        return Fail(error, "the program image " + Quote(stubPath) + ": " + error);
    std::error_code ec;
    if (fs::equivalent(fs::path(stubPath), fs::path(outputPath), ec)) {
        return Fail(error, "the output would overwrite the program image " + Quote(stubPath));
    }

    const std::int64_t limit = options.sizeLimit;
    const auto tooBig = [&](std::int64_t size) {
        return Fail(error, "the installer would be " + std::to_string(size) +
                               " bytes or more; it must stay below " + std::to_string(limit + 1) +
                               " bytes (2 GiB)");
    };
    const std::int64_t tail = static_cast<std::int64_t>(
        p.files.size() * kArchiveEntrySize + kArchiveFooterSize + p.licence.size() + kSettingsSize);
    if (options.store) {
        const std::int64_t least = static_cast<std::int64_t>(stub.size() + sizeof(TArchiveHeader)) +
                                   LeastStoredSize(p.files) + tail;
        if (least > limit) {
            tooBig(least);
            const auto largest = std::max_element(
                p.files.begin(), p.files.end(),
                [](const SourceFile& a, const SourceFile& b) { return a.size < b.size; });
            if (largest != p.files.end()) {
                error += " with its files stored as they are (the largest, " +
                         Quote(DisplayPath(*largest)) + ", has " + std::to_string(largest->size) +
                         " bytes)";
            }
            return false;
        }
    }

    ArchiveOptions archive;
    // --store is the command line's "compression = none".
    archive.store = options.store || p.texts.compression == "none";
    archive.solid = !options.store && p.texts.compression == "lzma";
    archive.password = options.password;
    archive.threads = options.threads;
    archive.solidStreamTarget = options.solidStreamTarget;
    if (options.fixedTime) {
        archive.created = *options.fixedTime;
        for (SourceFile& f : p.files) f.time = archive.created;
    } else {
        archive.created = 0;
        for (SourceFile& f : p.files)
            archive.created = std::max(archive.created, f.time = OleDateOf(f.path));
        if (p.files.empty()) archive.created = kFixedOleDate;
    }

    if (archive.solid) PlaceCopiesTogether(p.files);

    FileSink out(outputPath);
    if (!out.Open()) return Fail(error, "cannot create " + out.PartPath());
    const auto cannotWrite = [&] { return Fail(error, "cannot write " + out.PartPath()); };
    if (!out.Write(stub.data(), stub.size())) return cannotWrite();
    ArchiveWriter writer(out, archive);
    if (!writer.WriteHeader()) return cannotWrite();

    const auto interrupted = [&] { return options.interrupted && options.interrupted->load(); };
    BuildProgress progress;
    for (const SourceFile& f : p.files) progress.bytesTotal += f.size;
    std::vector<std::uint8_t> piece(kBlockSize);
    for (const SourceFile& f : p.files) {
        ArchiveFileInfo info;
        info.fileName = f.name;
        info.relativeFolder = f.relativeFolder;
        info.attributes = f.attributes;
        info.fileTime = f.time;
        progress.file = DisplayPath(f);
        std::ifstream in(f.path, std::ios::binary);
        if (!in) return Fail(error, "cannot read " + f.path.string());
        if (!writer.BeginFile(info, static_cast<std::int64_t>(f.size))) return cannotWrite();
        for (std::uint64_t done = 0; done < f.size;) {
            if (interrupted()) return Fail(error, "interrupted; no installer written");
            if (out.Position() + tail > limit) return tooBig(out.Position() + tail);
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, f.size - done));
            in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(length));
            if (static_cast<std::size_t>(in.gcount()) != length) {
                return Fail(error, "cannot read " + f.path.string() +
                                       " whole (did it change during the build?)");
            }
            done += length;
            if (!writer.WriteData(piece.data(), length)) return cannotWrite();
            progress.bytesDone = writer.BytesEncoded();
            if (options.progress) options.progress(progress);
        }
    }
    if (interrupted()) return Fail(error, "interrupted; no installer written");
    if (!writer.Finish()) return cannotWrite();
    progress.bytesDone = writer.BytesEncoded();
    if (options.progress) options.progress(progress);
    const std::int64_t total =
        out.Position() + static_cast<std::int64_t>(p.licence.size() + kSettingsSize);
    if (total > limit) return tooBig(total);
    if (!options.password.empty()) SealPassword(settings, options.password, writer.Salt());
    if (archive.solid) NameSolidDirectory(*TaggedExtension(settings), writer.Solid());
    if (!WriteInstallerTail(out, writer.Start(), p.licence, settings)) return cannotWrite();
    if (!SealInstallerFile(out, error)) return false;
    return out.Commit(error);
}
