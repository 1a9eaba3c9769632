// The installer's integrity check: a checksum of the whole installer that
// the builder stores in the extension record and setup.exe and kvzdump
// recompute. It catches damaged downloads; tampering is for a signature to
// catch. So it skips exactly the bytes that signing changes afterwards (the
// PE CheckSum field, the certificate-table entry and the table itself), and
// the stored checksum, which cannot cover itself: a setup signed after it
// was built still checks out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cmfunit/largefile.h"
#include "payload/extension.h"
#include "payload/peimage.h"
#include "payload/settingsfile.h"

// ChecksumKind kChecksumCrc32: CRC-32 (the zlib polynomial), in Checksum[0..3], little-endian.

// CRC-32 fed in pieces: table-driven, eight bytes a step.
class Crc32 {
public:
    Crc32();
    void Add(const std::uint8_t* data, std::size_t length);
    std::uint32_t Value() const { return ~crc_; }

private:
    std::uint32_t crc_ = 0xFFFFFFFF;
};

// The checksum of an installer whose record starts at `recordStart`, fed its
// bytes in file order from its first. The skipped bytes count as zeros.
// `layout` is the program image's (null when the file does not begin with
// one: then only the stored checksum is skipped).
class InstallerChecksum {
public:
    InstallerChecksum(const PeLayout* layout, std::int64_t recordStart);
    void Add(const std::uint8_t* data, std::size_t length);
    std::uint32_t Value() const { return crc_.Value(); }
    // Stores the value into an extension record.
    void Store(TInstallExtension& extension) const;

private:
    struct Gap {
        std::int64_t start = 0, end = 0;
    };
    Crc32 crc_;
    std::int64_t position_ = 0;
    Gap gaps_[3];
};

enum class IntegrityOutcome {
    Unchecked,  // no extension stored: another builder's installer
    Intact,
    Damaged,  // the bytes differ, the file cannot be read whole, or a damaged extension
};

// Told how far the check has come; may pump the caller's messages.
class IntegrityProgress {
public:
    virtual void Report(std::int64_t done, std::int64_t total) = 0;

protected:
    ~IntegrityProgress() = default;
};

// The checksum of the installer in `file`, over its bytes [0, extent.end).
// False when they cannot be read whole.
bool ComputeInstallerChecksum(TLargeFile& file, const InstallerExtent& extent, std::uint32_t& value,
                              IntegrityProgress* progress = nullptr);

// The same over an unsigned installer in memory.
std::uint32_t ComputeInstallerChecksum(const std::uint8_t* bytes, std::size_t size);

// Recomputes the checksum over the installer's bytes [0, extent.end) and
// compares it with the one `settings` stores.
IntegrityOutcome CheckIntegrity(TLargeFile& file, const InstallerExtent& extent,
                                const TInstallSettings& settings,
                                IntegrityProgress* progress = nullptr);
