// Writing whole installers: the bare program image, the archive, the licence
// and the settings record, through one writer over a byte sink. mkinstaller
// builds from a product file into a file; the tests and fixtures assemble
// installers in memory (and damage them) through the same functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "payload/extension.h"
#include "payload/settings.h"
#include "tools/archivewriter.h"
#include "tools/bytesink.h"
#include "tools/productfile.h"

// An installer file must stay below 2 GiB: its positions are signed 32-bit.
inline constexpr std::int64_t kMaxInstallerSize = 0x7FFFFFFF;

// The settings record of `product`: the marker, Reserved1 = 1, every text and
// slot, HasLicence. ArchiveOffset and ArchiveEnd are left 0 (WriteInstallerTail
// fills them).
TInstallSettings MakeSettings(const ProductDescription& product, bool hasLicence);

// Stores the check of `password` with `salt` (ArchiveWriter::Salt) in the
// extension record of `settings` (made by MakeSettings).
void SealPassword(TInstallSettings& settings, const std::string& password,
                  const PasswordSalt& salt);

// Marks the extension record of a solid archive's installer and names its
// directory stream.
void NameSolidDirectory(TInstallExtension& extension, const ArchiveWriter::SolidDirectory& solid);

// What follows the archive, which ended where the sink stands now: the
// licence, zero bytes up to a length that is a multiple of 8 (so that a
// signature appended later follows the record directly), then `settings`
// with ArchiveOffset = archiveStart, ArchiveEnd = the licence's first byte
// and, when it has an extension, the checksum kind: SealInstaller then
// stores the checksum itself.
bool WriteInstallerTail(ByteSink& sink, std::int64_t archiveStart, const std::string& licence,
                        TInstallSettings settings);

// Stores the integrity checksum into the record at the end of an installer
// in memory (one whose record has an extension).
void SealInstaller(std::vector<std::uint8_t>& installer);

// stub | archive | licence | settings, in memory and sealed; the stub
// prepared as PrepareProgramImage prepares it, the archive bytes as given
// (tests hand in damaged ones).
std::vector<std::uint8_t> AssembleInstaller(std::vector<std::uint8_t> stub,
                                            const std::vector<std::uint8_t>& archive,
                                            const std::string& licence, TInstallSettings settings);

struct BuildProgress {
    std::uint64_t bytesDone = 0;   // file bytes packed and written so far
    std::uint64_t bytesTotal = 0;  // file bytes to pack
    std::string file;              // the file being packed, relative ("sub\name.txt")
};

struct BuildOptions {
    bool store = false;
    std::string password;             // non-empty: encipher
    std::optional<double> fixedTime;  // OLE date for every time stamp; else the files' own
    std::function<void(const BuildProgress&)> progress;  // called after every block read
    unsigned threads = 1;  // that pack blocks at once; the installer is the same for any number
    std::int64_t sizeLimit = kMaxInstallerSize;  // largest installer allowed
    // Set (by a signal, another thread) to end the build early, leaving no file.
    const std::atomic<bool>* interrupted = nullptr;
    // Solid archives: where a new stream begins (the tests make it small).
    std::uint64_t solidStreamTarget = kSolidStreamTarget;
};

// Builds the installer `outputPath` from the bare program image `stubPath`
// after CheckProduct's checks, the image given the product's icon and
// version resource first. Writes to a temporary name beside the output
// and renames it at the end: on any failure (a refused product, a read error,
// a result that would reach 2 GiB, an interruption) no output file is left
// and `error` says why. An image that is already an installer is refused, and
// so, before a byte is written, are stored files that cannot fit below 2 GiB.
bool BuildInstaller(const ProductDescription& product, const std::string& stubPath,
                    const std::string& outputPath, const BuildOptions& options, std::string& error);
