// The parts of a Windows program image (PE file) that the builder, the
// inspector and the program itself look at: where the headers' fields lie,
// the certificate table that signing appends, and the image checksum.
// Positions are read from the image's first bytes; nothing here changes it.
#pragma once

#include <cstddef>
#include <cstdint>

// Where things are in one image; all positions are file offsets.
struct PeLayout {
    std::uint32_t peHeader = 0;  // "PE\0\0"
    bool is64 = false;           // PE32+ (x86_64) rather than PE32 (i686)
    std::uint16_t sectionCount = 0;
    std::uint32_t sectionTable = 0;  // the first section header (40 bytes each)
    std::uint32_t sizeOfHeaders = 0;
    std::uint32_t fileAlignment = 0;
    std::uint32_t sectionAlignment = 0;
    std::uint32_t sizeOfImageField = 0;  // optional header: SizeOfImage (4 bytes)
    std::uint32_t checkSumField = 0;     // optional header: CheckSum (4 bytes)
    std::uint32_t directoryCount = 0;    // NumberOfRvaAndSizes
    std::uint32_t dataDirectories = 0;   // entry i at dataDirectories + 8 * i
    std::uint32_t certificateEntry = 0;  // entry 4 (8 bytes); 0 when the image has none
};

inline constexpr std::uint32_t kPeResourceDirectory = 2;
inline constexpr std::uint32_t kPeSizeOfInitializedDataOffset = 8;  // in the optional header
inline constexpr std::uint32_t kPeCertificateDirectory = 4;
inline constexpr std::size_t kPeSectionHeaderSize = 40;
// The headers of an image are read from its first page.
inline constexpr std::size_t kPeHeaderPage = 4096;

// Reads the layout from the first `size` bytes of an image (the headers are
// enough: SizeOfHeaders, at most a few KiB). False when they are not a PE
// image's headers, or do not lie whole within `size`.
bool ReadPeLayout(const std::uint8_t* image, std::size_t size, PeLayout& layout);

// Little-endian fields, as stored.
inline std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
inline std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void WriteU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// One section header, as stored (the name is not needed here).
struct PeSection {
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t sizeOfRawData = 0;
    std::uint32_t pointerToRawData = 0;
    std::uint32_t characteristics = 0;
};
// Section `index` (< layout.sectionCount) of an image whose layout was read.
PeSection ReadPeSection(const std::uint8_t* image, const PeLayout& layout, std::uint16_t index);
// Data directory entry `index`: its RVA and size; both 0 when the image has
// fewer entries.
struct PeDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};
PeDirectory ReadPeDirectory(const std::uint8_t* image, const PeLayout& layout, std::uint32_t index);
// The file offset of the `length` bytes at `rva`, when they lie whole within
// one section's stored bytes and within the file's `size` bytes.
bool FindRvaInFile(const std::uint8_t* image, std::size_t size, const PeLayout& layout,
                   std::uint32_t rva, std::uint32_t length, std::uint32_t& offset);

// The certificate table an image's headers name: its file offset and size
// (the data directory entry stores a file offset for this one). Both 0 when
// the image is not signed.
struct PeCertificateTable {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};
PeCertificateTable ReadCertificateTable(const std::uint8_t* image, const PeLayout& layout);

// Where the image's sections end in the file (the furthest raw data of any
// section); what follows is appended data. 0 when no section has raw data.
std::uint64_t ReadSectionsEnd(const std::uint8_t* image, const PeLayout& layout);

// The image checksum Windows verifies for drivers and signed images: the
// 16-bit one's-complement sum of the file's 16-bit words, with the CheckSum
// field counted as zero, folded, plus the file length. Fed in pieces, in
// file order; a piece may have any length.
class PeCheckSum {
public:
    explicit PeCheckSum(std::uint32_t checkSumField) : field_(checkSumField) {}
    void Add(const std::uint8_t* data, std::size_t length);
    std::uint32_t Value() const;

private:
    std::uint32_t field_;
    std::uint64_t position_ = 0;
    std::uint64_t sum_ = 0;
    int pendingLow_ = -1;  // the low byte of a word split between pieces
};
