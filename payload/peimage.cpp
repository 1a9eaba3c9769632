/*
 * Reads a PE image's headers from memory and computes its checksum. ReadPeLayout does the bounds
 * checks and stores file offsets in a PeLayout; the functions that read sections, directories and
 * the certificate entry then index the image through those offsets without testing them again, so
 * ReadPeLayout has to succeed first, on the same bytes. PeCheckSum needs only the offset of the
 * checksum field and carries its state from one piece to the next.
 */
#include "payload/peimage.h"

namespace {

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;

}  // namespace

bool ReadPeLayout(const std::uint8_t* image, std::size_t size, PeLayout& layout) {
    // A false return can leave some fields filled in, so the layout counts only after true.
    layout = PeLayout{};
    if (size < 0x40 || image[0] != 'M' || image[1] != 'Z') return false;
    // The 0x40 bytes tested above just cover this field (0x3C + 4). Comparing pe with size before
    // subtracting keeps the unsigned difference below from wrapping.
    const std::uint32_t pe = ReadU32(image + 0x3C);
    // Signature, file header (20 bytes), and the optional header's fixed part.
    if (pe > size || size - pe < 24 + 96) return false;
    if (image[pe] != 'P' || image[pe + 1] != 'E' || image[pe + 2] != 0 || image[pe + 3] != 0)
        return false;
    const std::uint8_t* file = image + pe + 4;
    const std::uint16_t sections = ReadU16(file + 2);
    const std::uint16_t optionalSize = ReadU16(file + 16);
    const std::uint32_t optional = pe + 24;
    const std::uint16_t magic = ReadU16(image + optional);
    if (magic != kPe32Magic && magic != kPe32PlusMagic) return false;
    layout.is64 = magic == kPe32PlusMagic;
    // The directory count and the directories follow the fixed part, whose
    // length differs between the two kinds by the wider fields.
    const std::uint32_t fixed = layout.is64 ? 112 : 96;
    if (optionalSize < fixed || size - optional < optionalSize) return false;
    layout.peHeader = pe;
    layout.sectionCount = sections;
    layout.sectionTable = optional + optionalSize;
    layout.sectionAlignment = ReadU32(image + optional + 32);
    layout.fileAlignment = ReadU32(image + optional + 36);
    layout.sizeOfImageField = optional + 56;
    layout.sizeOfHeaders = ReadU32(image + optional + 60);
    layout.checkSumField = optional + 64;
    layout.directoryCount = ReadU32(image + optional + fixed - 4);
    layout.dataDirectories = optional + fixed;
    // In 32 bits a directory count of 0x20000000 would wrap 8 * count to 0 and pass the test
    // below.
    const std::uint64_t directoriesEnd =
        std::uint64_t{layout.dataDirectories} + 8ull * layout.directoryCount;
    if (directoriesEnd > std::uint64_t{optional} + optionalSize) return false;
    const std::uint64_t sectionsEnd =
        std::uint64_t{layout.sectionTable} + kPeSectionHeaderSize * sections;
    if (sectionsEnd > size) return false;
    // Entry 4 exists only from a count of 5 up; otherwise certificateEntry stays 0, which
    // ReadCertificateTable takes as no table.
    if (layout.directoryCount > kPeCertificateDirectory)
        layout.certificateEntry = layout.dataDirectories + 8 * kPeCertificateDirectory;
    return true;
}

PeSection ReadPeSection(const std::uint8_t* image, const PeLayout& layout, std::uint16_t index) {
    const std::uint8_t* header = image + layout.sectionTable + kPeSectionHeaderSize * index;
    PeSection section;
    section.virtualSize = ReadU32(header + 8);
    section.virtualAddress = ReadU32(header + 12);
    section.sizeOfRawData = ReadU32(header + 16);
    section.pointerToRawData = ReadU32(header + 20);
    section.characteristics = ReadU32(header + 36);
    return section;
}

PeDirectory ReadPeDirectory(const std::uint8_t* image, const PeLayout& layout,
                            std::uint32_t index) {
    PeDirectory directory;
    if (index >= layout.directoryCount) return directory;
    directory.rva = ReadU32(image + layout.dataDirectories + 8 * index);
    directory.size = ReadU32(image + layout.dataDirectories + 8 * index + 4);
    return directory;
}

bool FindRvaInFile(const std::uint8_t* image, std::size_t size, const PeLayout& layout,
                   std::uint32_t rva, std::uint32_t length, std::uint32_t& offset) {
    for (std::uint16_t i = 0; i < layout.sectionCount; ++i) {
        const PeSection s = ReadPeSection(image, layout, i);
        if (rva < s.virtualAddress) continue;
        // Only the stored bytes that are also mapped.
        const std::uint32_t mapped =
            s.virtualSize == 0 || s.virtualSize > s.sizeOfRawData ? s.sizeOfRawData : s.virtualSize;
        // For a section at RVA 0x1000 with virtualSize 0x1800, 0x2000 raw bytes and file pointer
        // 0x400, RVA 0x1200 gives into = 0x200 and offset 0x600. A range that runs past the mapped
        // bytes is tried against the next section.
        const std::uint64_t into = rva - s.virtualAddress;
        if (into + length > mapped) continue;
        const std::uint64_t at = std::uint64_t{s.pointerToRawData} + into;
        if (at + length > size) return false;
        offset = static_cast<std::uint32_t>(at);
        return true;
    }
    return false;
}

PeCertificateTable ReadCertificateTable(const std::uint8_t* image, const PeLayout& layout) {
    PeCertificateTable table;
    if (layout.certificateEntry == 0) return table;
    table.offset = ReadU32(image + layout.certificateEntry);
    table.size = ReadU32(image + layout.certificateEntry + 4);
    // A half-filled entry counts as none, so callers can test size alone.
    if (table.offset == 0 || table.size == 0) table = PeCertificateTable{};
    return table;
}

std::uint64_t ReadSectionsEnd(const std::uint8_t* image, const PeLayout& layout) {
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < layout.sectionCount; ++i) {
        const std::uint8_t* section = image + layout.sectionTable + kPeSectionHeaderSize * i;
        const std::uint32_t size = ReadU32(section + 16);  // SizeOfRawData
        const std::uint64_t stop = std::uint64_t{ReadU32(section + 20)} + size;
        // The table need not be in file order, hence the maximum; a section without raw data is
        // skipped, whatever its pointer says.
        if (size != 0 && stop > end) end = stop;
    }
    return end;
}

void PeCheckSum::Add(const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i, ++position_) {
        // The CheckSum field itself counts as zero.
        const std::uint8_t byte =
            position_ >= field_ && position_ < std::uint64_t{field_} + 4 ? 0 : data[i];
        // Bytes pair up across calls: pieces {01} and {02 03} add the word 0x0201 and leave 03
        // pending, so Value() gives 0x0201 + 3 + length 3 = 0x0207 when the field lies elsewhere.
        if (pendingLow_ < 0) {
            pendingLow_ = byte;
        } else {
            sum_ += static_cast<std::uint32_t>(pendingLow_) | std::uint32_t{byte} << 8;
            // Folding the carry after each word keeps sum_ within 16 bits: 0xFFFF + 0x0002 =
            // 0x10001 becomes 0x0002.
            sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
            pendingLow_ = -1;
        }
    }
}

std::uint32_t PeCheckSum::Value() const {
    std::uint64_t sum = sum_;
    if (pendingLow_ >= 0) sum += static_cast<std::uint32_t>(pendingLow_);  // an odd last byte
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    // position_ is the file length only once the whole file has been added; it goes in after the
    // folding.
    return static_cast<std::uint32_t>(sum + position_);
}
