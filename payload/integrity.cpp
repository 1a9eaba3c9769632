/*
 * Computes a CRC-32 of an installer with a few byte ranges counted as zeros, and compares it with
 * the one in the extension record. InstallerChecksum cuts its input at the edges of those ranges
 * and feeds the pieces to Crc32; it finds them by counting bytes, so the input must come in file
 * order without holes. The lookup tables are shared and filled when the first Crc32 is
 * constructed.
 */
#include "payload/integrity.h"

#include <cstddef>
#include <memory>

namespace {

// Eight tables: table[0] is the byte-wise CRC table, table[k] advances a
// byte's contribution by k more zero bytes, so eight bytes fold in one step.
std::uint32_t gTable[8][256];
bool gTableBuilt = false;

void BuildTable() {
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // For n = 128, seven shifts bring c down to 1 and the eighth step gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        gTable[0][n] = c;
    }
    // Needs gTable[0] complete, as it is looked up at arbitrary indexes, and k ascending, as each
    // entry is made from the table before.
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k)
            gTable[k][n] = (gTable[k - 1][n] >> 8) ^ gTable[0][gTable[k - 1][n] & 0xFF];
    gTableBuilt = true;
}

constexpr std::size_t kReadChunk = 1 << 16;

}  // namespace

Crc32::Crc32() {
    if (!gTableBuilt) BuildTable();
}

void Crc32::Add(const std::uint8_t* data, std::size_t length) {
    std::uint32_t c = crc_;
    for (; length >= 8; data += 8, length -= 8) {
        // The running CRC is mixed into the first four bytes. The first byte has seven more after
        // it in this step and so uses gTable[7]; the last has none and uses gTable[0].
        const std::uint32_t low = c ^ ReadU32(data), high = ReadU32(data + 4);
        c = gTable[7][low & 0xFF] ^ gTable[6][(low >> 8) & 0xFF] ^ gTable[5][(low >> 16) & 0xFF] ^
            gTable[4][low >> 24] ^ gTable[3][high & 0xFF] ^ gTable[2][(high >> 8) & 0xFF] ^
            gTable[1][(high >> 16) & 0xFF] ^ gTable[0][high >> 24];
    }
    for (; length > 0; ++data, --length) c = gTable[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    crc_ = c;
}

InstallerChecksum::InstallerChecksum(const PeLayout* layout, std::int64_t recordStart) {
    const std::int64_t checksum =
        recordStart + static_cast<std::int64_t>(offsetof(TInstallSettings, Reserved5) +
                                                offsetof(TInstallExtension, Checksum));
    gaps_[0] = {checksum,
                checksum + static_cast<std::int64_t>(sizeof TInstallExtension{}.Checksum)};
    if (layout) {
        gaps_[1] = {layout->checkSumField, layout->checkSumField + 4};
        // Without an entry gaps_[2] stays empty (0, 0), and Add passes over it.
        if (layout->certificateEntry != 0)
            gaps_[2] = {layout->certificateEntry, layout->certificateEntry + 8};
    }
}

void InstallerChecksum::Add(const std::uint8_t* data, std::size_t length) {
    static const std::uint8_t zeros[32] = {};
    while (length > 0) {
        // The bytes up to the next edge of a gap, all inside it or all outside.
        std::int64_t run = static_cast<std::int64_t>(length);
        bool skipped = false;
        // Finds the nearest edge ahead: from position 0 with a four-byte gap at 216, a long input
        // goes in as 216 bytes of data, 4 zeros, then data again. position_ lasts between calls,
        // so a gap may straddle two of them.
        for (const Gap& gap : gaps_) {
            if (gap.start >= gap.end) continue;
            if (position_ >= gap.start && position_ < gap.end) {
                skipped = true;
                if (gap.end - position_ < run) run = gap.end - position_;
            } else if (gap.start > position_ && gap.start - position_ < run) {
                run = gap.start - position_;
            }
        }
        const auto count = static_cast<std::size_t>(run);
        crc_.Add(skipped ? zeros : data, count);  // a gap is at most 32 bytes
        data += count;
        length -= count;
        position_ += run;
    }
}

void InstallerChecksum::Store(TInstallExtension& extension) const {
    extension.ChecksumKind = kChecksumCrc32;
    // CheckIntegrity compares the whole field, so the bytes after the CRC's four must be zero.
    std::memset(extension.Checksum, 0, sizeof extension.Checksum);
    WriteU32(extension.Checksum, Value());
}

bool ComputeInstallerChecksum(TLargeFile& file, const InstallerExtent& extent, std::uint32_t& value,
                              IntegrityProgress* progress) {
    const std::int64_t total = extent.end;
    InstallerChecksum checksum(extent.isProgram ? &extent.layout : nullptr,
                               total - static_cast<std::int64_t>(kSettingsSize));
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadChunk]);
    for (std::int64_t done = 0; done < total;) {
        const std::int64_t left = total - done;
        std::uint32_t count = static_cast<std::uint32_t>(
            left < static_cast<std::int64_t>(kReadChunk) ? left : kReadChunk);
        // count goes in as the bytes wanted and comes back as the bytes read: a short read just
        // moves done less far, and only an empty one fails. Filled reads take 150,000 bytes as
        // 65,536, 65,536 and 18,928.
        LargeReadAt(file, buffer.get(), count, done);
        if (count == 0) return false;
        checksum.Add(buffer.get(), count);
        done += count;
        if (progress) progress->Report(done, total);
    }
    value = checksum.Value();
    return true;
}

std::uint32_t ComputeInstallerChecksum(const std::uint8_t* bytes, std::size_t size) {
    PeLayout layout;
    const bool isProgram = ReadPeLayout(bytes, size < kPeHeaderPage ? size : kPeHeaderPage, layout);
    // The record's start is counted back from the end, so the buffer must end with the settings
    // record.
    InstallerChecksum checksum(
        isProgram ? &layout : nullptr,
        static_cast<std::int64_t>(size) - static_cast<std::int64_t>(kSettingsSize));
    checksum.Add(bytes, size);
    return checksum.Value();
}

IntegrityOutcome CheckIntegrity(TLargeFile& file, const InstallerExtent& extent,
                                const TInstallSettings& settings, IntegrityProgress* progress) {
    switch (ReadExtensionState(settings)) {
    case ExtensionState::None:
        return IntegrityOutcome::Unchecked;
    case ExtensionState::Damaged:
        return IntegrityOutcome::Damaged;
    case ExtensionState::Present:
        break;
    }
    const TInstallExtension* extension = FindExtension(settings);
    std::uint32_t value = 0;
    if (!ComputeInstallerChecksum(file, extent, value, progress)) return IntegrityOutcome::Damaged;
    // Laid out as Store writes it, so a nonzero byte after the stored CRC also counts as damage.
    TInstallExtension expected{};
    WriteU32(expected.Checksum, value);
    return std::memcmp(expected.Checksum, extension->Checksum, sizeof expected.Checksum) == 0
               ? IntegrityOutcome::Intact
               : IntegrityOutcome::Damaged;
}
