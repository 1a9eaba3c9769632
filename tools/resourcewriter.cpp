/*
 * Converts between the resource tree of a PE image and a flat list. Reading walks three levels of
 * tables (type, name, language) from the directory's address and copies each resource's bytes out,
 * so the list does not depend on the image afterwards. Writing sorts the list, computes where each
 * table, string and data block goes, fills a zeroed buffer, and appends that as a new section.
 * Offsets inside the tree count from its start, but the address of a resource's data counts from
 * the image base, so the section's address must be settled before it is laid out.
 */
#include "tools/resourcewriter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "payload/peimage.h"
#include "tools/failure.h"

// When both have text, `id` plays no part here, though == does compare it; ReadName leaves it 0
// for names, so the two agree on what it returns.
bool operator<(const ResourceName& a, const ResourceName& b) {
    if (a.text.empty() != b.text.empty()) return !a.text.empty();
    return a.text.empty() ? a.id < b.id : a.text < b.text;
}

namespace {

constexpr std::uint32_t kSubdirectory = 0x80000000;  // of an entry's offset: a table, not data
constexpr std::uint32_t kNamed = 0x80000000;         // of an entry's name: a string's offset
constexpr std::uint32_t kTableSize = 16;
constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint32_t kDataEntrySize = 16;
constexpr std::size_t kMostResources = 65536;        // more means a damaged tree
constexpr std::uint32_t kSectionFlags = 0x40000040;  // initialised data, readable

// Rounds up by division, so any alignment works, not just powers of two: 0x1234 at 0x200 gives
// 0x1400. An alignment of 0 leaves the value as it is.
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// Reads the tree below the resource directory, every position checked.
class TreeReader {
public:
    // Holds references, so the image and the layout must outlive the reader.
    TreeReader(const std::vector<std::uint8_t>& image, const PeLayout& layout, std::uint32_t rva)
        : image_(image), layout_(layout), rva_(rva) {}

    bool Read(std::vector<Resource>& out, std::string& fault) {
        // One scratch resource is filled on the way down: its type at level 0, its name at level
        // 1, the rest at level 2, where a copy joins the list.
        Resource resource;
        return ReadTable(0, 0, resource, out, fault);
    }

private:
    // The `length` bytes at `offset` from the tree's start, or null.
    const std::uint8_t* At(std::uint32_t offset, std::uint32_t length) const {
        // The first test keeps rva_ + offset from wrapping round to a low address: with the tree
        // at 0x3000 the largest offset let through is 0xFFFFCFFF.
        std::uint32_t file = 0;
        if (offset > 0xFFFFFFFFu - rva_ ||
            !FindRvaInFile(image_.data(), image_.size(), layout_, rva_ + offset, length, file))
            return nullptr;
        return image_.data() + file;
    }

    bool ReadName(std::uint32_t field, ResourceName& name, std::string& fault) const {
        name = ResourceName{};
        if ((field & kNamed) == 0) {
            // Without the high bit the field is a number, and it must fit the 16 bits of `id`; a
            // larger one is refused rather than cut.
            if (field > 0xFFFF) return Fail(fault, "its resource tree holds a bad number");
            name.id = static_cast<std::uint16_t>(field);
            return true;
        }
        // A string is a 16-bit count followed by that many UTF-16 units, with no terminator. The
        // count must be checked and read before the text's length is known.
        const std::uint8_t* length = At(field & ~kNamed, 2);
        if (length == nullptr) return Fail(fault, "its resource tree names a string outside it");
        const std::uint16_t count = ReadU16(length);
        const std::uint8_t* text = At((field & ~kNamed) + 2, 2u * count);
        // An empty name is refused because empty text marks a number in ResourceName.
        if (count == 0 || text == nullptr) return Fail(fault, "its resource tree holds a bad name");
        for (std::uint16_t i = 0; i < count; ++i) name.text.push_back(ReadU16(text + 2 * i));
        return true;
    }

    // Level 0 lists types, 1 names, 2 languages, whose entries lead to data.
    bool ReadTable(std::uint32_t offset, int level, Resource& resource, std::vector<Resource>& out,
                   std::string& fault) {
        const std::uint8_t* table = At(offset, kTableSize);
        if (table == nullptr) return Fail(fault, "its resource tree lies outside the image");
        // Named and numbered entries lie in one run, named ones first. The sum is taken in 32
        // bits, as two 16-bit counts can reach 131070.
        const std::uint32_t count = std::uint32_t{ReadU16(table + 12)} + ReadU16(table + 14);
        const std::uint8_t* entries = At(offset + kTableSize, kEntrySize * count);
        if (entries == nullptr) return Fail(fault, "its resource tree lies outside the image");
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t nameField = ReadU32(entries + kEntrySize * i);
            const std::uint32_t target = ReadU32(entries + kEntrySize * i + 4);
            ResourceName name;
            if (!ReadName(nameField, name, fault)) return false;
            // Going down only while the level is below 2 limits the recursion to three tables
            // deep, even when a damaged tree has a table that points back to itself.
            if (level < 2) {
                if ((target & kSubdirectory) == 0)
                    return Fail(fault, "its resource tree has data where a table belongs");
                (level == 0 ? resource.type : resource.name) = name;
                if (!ReadTable(target & ~kSubdirectory, level + 1, resource, out, fault))
                    return false;
                continue;
            }
            // The last level must lead to data, and its key is a language, which can only be a
            // number.
            if ((target & kSubdirectory) != 0 || !name.text.empty())
                return Fail(fault, "its resource tree has a table where data belongs");
            const std::uint8_t* entry = At(target, kDataEntrySize);
            if (entry == nullptr) return Fail(fault, "its resource tree lies outside the image");
            // This address counts from the image base, not from the tree's start, so it is looked
            // up directly instead of through At.
            const std::uint32_t dataRva = ReadU32(entry);
            const std::uint32_t size = ReadU32(entry + 4);
            std::uint32_t file = 0;
            if (!FindRvaInFile(image_.data(), image_.size(), layout_, dataRva, size, file))
                return Fail(fault, "a resource's data lie outside the image");
            // The list grows by one at a time, so equality is enough. It also stops a tree whose
            // tables share subtables from multiplying into a huge list.
            if (out.size() == kMostResources)
                return Fail(fault, "its resource tree holds too many resources");
            resource.language = name.id;
            resource.codePage = ReadU32(entry + 8);
            resource.data.assign(image_.data() + file, image_.data() + file + size);
            out.push_back(resource);
        }
        return true;
    }

    const std::vector<std::uint8_t>& image_;
    const PeLayout& layout_;
    std::uint32_t rva_;
};

// Overwrites two bytes in place, low byte first; the vector must already reach past `at` + 1.
void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

bool ReadResources(const std::vector<std::uint8_t>& image, std::vector<Resource>& resources,
                   std::string& fault) {
    // Cleared first, so nothing from an earlier call remains. After a failure the list may hold
    // the resources read before the fault.
    resources.clear();
    PeLayout layout;
    if (!ReadPeLayout(image.data(), image.size(), layout))
        return Fail(fault, "it is not a Windows program image");
    const PeDirectory directory = ReadPeDirectory(image.data(), layout, kPeResourceDirectory);
    if (directory.rva == 0) return true;
    return TreeReader(image, layout, directory.rva).Read(resources, fault);
}

std::vector<std::uint8_t> LayOutResourceSection(std::vector<Resource> resources,
                                                std::uint32_t sectionRva) {
    // This order must match that of the maps below, because the data entries are numbered by
    // position in the sorted list. The list is not changed afterwards, so the pointers in `tree`
    // stay valid.
    std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
    });
    // The three levels of tables: one root, a table per type, one per (type, name).
    std::map<ResourceName, std::map<ResourceName, std::vector<const Resource*>>> tree;
    for (const Resource& r : resources) tree[r.type][r.name].push_back(&r);

    // Where everything goes: the tables, the data entries, the names, the data.
    std::uint32_t size = kTableSize + kEntrySize * static_cast<std::uint32_t>(tree.size());
    for (const auto& [type, names] : tree) {
        size += kTableSize + kEntrySize * static_cast<std::uint32_t>(names.size());
        for (const auto& [name, languages] : names)
            size += kTableSize + kEntrySize * static_cast<std::uint32_t>(languages.size());
    }
    const std::uint32_t dataEntries = size;
    size += kDataEntrySize * static_cast<std::uint32_t>(resources.size());
    // Keyed by text, so a string used by several resources, or as both a type and a name, is
    // stored once.
    std::map<std::u16string, std::uint32_t> strings;
    for (const Resource& r : resources) {
        for (const ResourceName* n : {&r.type, &r.name}) {
            if (n->text.empty() || strings.count(n->text) != 0) continue;
            strings[n->text] = size;
            size += 2 + 2 * static_cast<std::uint32_t>(n->text.size());
        }
    }
    std::vector<std::uint32_t> dataAt;
    for (const Resource& r : resources) {
        // Each resource's data starts on an 8-byte boundary; the gap is not counted in its size.
        size = AlignUp(size, 8);
        dataAt.push_back(size);
        size += static_cast<std::uint32_t>(r.data.size());
    }

    // Zero-filled, so the fields and gaps that are not written below read as zero.
    std::vector<std::uint8_t> out(size);
    for (const auto& [text, at] : strings) {
        PutU16(out, at, static_cast<std::uint16_t>(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i) PutU16(out, at + 2 + 2 * i, text[i]);
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const std::uint32_t entry = dataEntries + kDataEntrySize * static_cast<std::uint32_t>(i);
        // The one place that needs sectionRva: the tables hold offsets within the section, but a
        // data entry holds the address in the mapped image.
        WriteU32(&out[entry], sectionRva + dataAt[i]);
        WriteU32(&out[entry + 4], static_cast<std::uint32_t>(resources[i].data.size()));
        WriteU32(&out[entry + 8], resources[i].codePage);
        std::copy(resources[i].data.begin(), resources[i].data.end(), out.begin() + dataAt[i]);
    }
    // Tables in breadth order: each is placed where `next` stands.
    std::uint32_t next = 0;
    // Writes one table and moves `next` past it. `target` is called once per child, in order, and
    // returns the child's offset field; the callers' lambdas rely on that order to keep a running
    // position.
    const auto putTable = [&](const auto& children, auto target) {
        const std::uint32_t at = next;
        std::uint16_t named = 0;
        // The children arrive sorted with names before numbers, as the format wants, so two counts
        // are enough to tell them apart.
        for (const auto& child : children) named += child.first.text.empty() ? 0 : 1;
        PutU16(out, at + 12, named);
        PutU16(out, at + 14, static_cast<std::uint16_t>(children.size() - named));
        next += kTableSize + kEntrySize * static_cast<std::uint32_t>(children.size());
        std::uint32_t entry = at + kTableSize;
        for (const auto& child : children) {
            const ResourceName& name = child.first;
            WriteU32(&out[entry], name.text.empty() ? name.id : kNamed | strings.at(name.text));
            WriteU32(&out[entry + 4], target(child.second));
            entry += kEntrySize;
        }
    };
    // A table's entries point at tables placed after it; their offsets are
    // known in advance from the counts, in the order they are laid out.
    std::uint32_t typeTables = kTableSize + kEntrySize * static_cast<std::uint32_t>(tree.size());
    std::uint32_t nameTables = typeTables;
    for (const auto& [type, names] : tree)
        nameTables += kTableSize + kEntrySize * static_cast<std::uint32_t>(names.size());
    // Runs on across all the language tables without a restart, matching the order in which the
    // data entries were written.
    std::uint32_t resourceIndex = 0;
    {
        std::uint32_t placeType = typeTables;
        putTable(tree, [&](const auto& names) {
            const std::uint32_t at = placeType;
            placeType += kTableSize + kEntrySize * static_cast<std::uint32_t>(names.size());
            return kSubdirectory | at;
        });
    }
    // Shared by the tables of all types, since the name tables of one type follow directly on
    // those of the type before.
    std::uint32_t placeName = nameTables;
    for (const auto& [type, names] : tree) {
        putTable(names, [&](const auto& languages) {
            const std::uint32_t at = placeName;
            placeName += kTableSize + kEntrySize * static_cast<std::uint32_t>(languages.size());
            return kSubdirectory | at;
        });
    }
    for (const auto& [type, names] : tree) {
        for (const auto& [name, languages] : names) {
            // Languages are wrapped as ResourceName so that putTable can treat them like the other
            // levels. Their offsets carry no subdirectory bit, as they lead to data entries.
            std::vector<std::pair<ResourceName, std::uint32_t>> entries;
            for (const Resource* r : languages) {
                entries.push_back({ResourceName{r->language, {}},
                                   dataEntries + kDataEntrySize * resourceIndex++});
            }
            putTable(entries, [](std::uint32_t at) { return at; });
        }
    }
    return out;
}

bool WriteResources(std::vector<std::uint8_t>& image, const std::vector<Resource>& resources,
                    std::string& fault) {
    // Every check that can fail comes before the first resize, which keeps the image unchanged on
    // failure.
    PeLayout layout;
    if (!ReadPeLayout(image.data(), image.size(), layout))
        return Fail(fault, "it is not a Windows program image");
    if (ReadCertificateTable(image.data(), layout).size != 0)
        return Fail(fault,
                    "it is signed; its resources cannot change without breaking the signature");
    if (layout.directoryCount <= kPeResourceDirectory)
        return Fail(fault, "its headers have no entry for a resource tree");
    // Powers of two, the file's from 512 to 64 KB: any other would pad the
    // image to gigabytes (found by the program fuzz target).
    const auto powerOfTwo = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (!powerOfTwo(layout.fileAlignment) || layout.fileAlignment < 512 ||
        layout.fileAlignment > 0x10000 || !powerOfTwo(layout.sectionAlignment) ||
        layout.sectionAlignment < layout.fileAlignment)
        return Fail(fault, "its headers give an alignment no Windows program has");

    // The new header goes after the last one: room for it within the headers,
    // before the first section's bytes, where nothing else lies.
    const std::uint32_t header =
        layout.sectionTable +
        static_cast<std::uint32_t>(kPeSectionHeaderSize) * layout.sectionCount;
    // The headers end at sizeOfHeaders or at the lowest section bytes, whichever comes first.
    // Sections without raw data are passed over, since their file pointer marks no bytes.
    std::uint32_t firstData = layout.sizeOfHeaders;
    // The first address past everything mapped, held in 64 bits so that the sums in the loop
    // cannot wrap.
    std::uint64_t end = ReadU32(image.data() + layout.sizeOfImageField);
    for (std::uint16_t i = 0; i < layout.sectionCount; ++i) {
        const PeSection s = ReadPeSection(image.data(), layout, i);
        if (s.sizeOfRawData != 0) firstData = std::min(firstData, s.pointerToRawData);
        end = std::max(end,
                       std::uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.sizeOfRawData));
    }
    // A file cut within its headers has no room either, whatever they claim.
    const std::uint8_t* slot = image.data() + header;
    // The order matters: `slot` is read only after the first two tests show that it lies within
    // the headers and the file.
    if (header + kPeSectionHeaderSize > firstData ||
        std::uint64_t{header} + kPeSectionHeaderSize > image.size() ||
        std::any_of(slot, slot + kPeSectionHeaderSize, [](std::uint8_t b) { return b != 0; })) {
        return Fail(fault, "its headers have no room for another section");
    }

    // Keeps 256 MB of the 32-bit address range free above the last section: an end of 0xEFFFFFFF
    // passes, 0xF0000000 does not.
    if (end + 0x10000000 > 0xFFFFFFFF)
        return Fail(fault, "its sections leave no address for another");
    const std::uint32_t rva = AlignUp(static_cast<std::uint32_t>(end), layout.sectionAlignment);
    const std::vector<std::uint8_t> section = LayOutResourceSection(resources, rva);
    const auto length = static_cast<std::uint32_t>(section.size());
    // The size in the file is rounded up while the header also records the exact length: 98 bytes
    // at an alignment of 512 are stored as 512.
    const std::uint32_t stored = AlignUp(length, layout.fileAlignment);
    const std::uint32_t at =
        AlignUp(static_cast<std::uint32_t>(image.size()), layout.fileAlignment);
    // Zeros first bring the file to an aligned end, because a section's file pointer must be a
    // multiple of the file alignment; then come the section and its own padding.
    image.resize(at, 0);
    image.insert(image.end(), section.begin(), section.end());
    image.resize(std::size_t{at} + stored, 0);

    // Taken afresh, since the resizes may have moved the buffer and left `slot` dangling. The
    // positions in `layout` are offsets and still hold. Header fields not written here are zero
    // already, as the slot was checked.
    std::uint8_t* h = image.data() + header;
    std::memcpy(h, ".rsrc\0\0\0", 8);
    WriteU32(h + 8, length);
    WriteU32(h + 12, rva);
    WriteU32(h + 16, stored);
    WriteU32(h + 20, at);
    WriteU32(h + 36, kSectionFlags);
    PutU16(image, layout.peHeader + 6, static_cast<std::uint16_t>(layout.sectionCount + 1));
    // The optional header follows the 4-byte signature and the 20-byte file header.
    std::uint8_t* optional = image.data() + layout.peHeader + 24;
    WriteU32(optional + kPeSizeOfInitializedDataOffset,
             ReadU32(optional + kPeSizeOfInitializedDataOffset) + stored);
    // SizeOfImage must be a multiple of the section alignment and cover the new section.
    WriteU32(image.data() + layout.sizeOfImageField,
             AlignUp(rva + length, layout.sectionAlignment));
    // From here on the directory leads to the new tree. Windows finds resources through this
    // entry, not by the section's name.
    std::uint8_t* entry = image.data() + layout.dataDirectories + 8 * kPeResourceDirectory;
    WriteU32(entry, rva);
    WriteU32(entry + 4, length);

    // Must stay last: the sum covers the whole file, so any later change to a byte would make it
    // wrong.
    PeCheckSum sum(layout.checkSumField);
    sum.Add(image.data(), image.size());
    WriteU32(image.data() + layout.checkSumField, sum.Value());
    return true;
}
