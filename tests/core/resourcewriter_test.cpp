// The product's icon and version in the program image: the image's header
// positions, the icon file reader, the version resource (read back by a
// reader of its own here), and the resource tree written into a new last
// section with every other byte of the image where it was.
#include "tools/resourcewriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "payload/peimage.h"
#include "tests/core/pe_fixture.h"
#include "tools/icofile.h"
#include "tools/productresources.h"
#include "tools/versioninfo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failure the
// caller goes on with whatever the layout then holds.
PeLayout LayoutOf(const Bytes& image) {
    PeLayout layout;
    EXPECT_TRUE(ReadPeLayout(image.data(), image.size(), layout));
    return layout;
}

// ------------------------------------------------------------ PE positions

TEST(PeImage, FindsSectionBytesByAddress) {
    for (const bool is64 : {false, true}) {
        SCOPED_TRACE(is64 ? "PE32+" : "PE32");
        const Bytes image = MakeProgramImage({.is64 = is64});
        const PeLayout layout = LayoutOf(image);
        EXPECT_EQ(layout.is64, is64);
        // Has to stop here on a mismatch, since the sections are read by index below.
        ASSERT_EQ(layout.sectionCount, 3);
        const PeSection text = ReadPeSection(image.data(), layout, 0);
        EXPECT_EQ(text.virtualAddress, 0x1000u);
        EXPECT_EQ(text.virtualSize, 0x180u);
        EXPECT_EQ(text.pointerToRawData, 0x400u);
        EXPECT_EQ(ReadPeDirectory(image.data(), layout, kPeResourceDirectory).rva, 0x2000u);
        // The image has 16 directories; an index past them has to give an empty entry instead of
        // bytes from behind the table.
        EXPECT_EQ(ReadPeDirectory(image.data(), layout, 99).rva, 0u);
        // The bound is the virtual size of .text, 0x180, not its 0x200 stored bytes. So 0x1170 +
        // 0x10 = 0x1180 just fits and one byte more does not. The last case would wrap round to
        // 0x10 if address and length were added in 32 bits.
        const struct {
            std::uint32_t rva, length;
            bool found;
            std::uint32_t offset;
        } cases[] = {
            {0x1000, 1, true, 0x400},      // the first byte of .text
            {0x117F, 1, true, 0x57F},      // its last mapped byte
            {0x1170, 0x10, true, 0x570},   // a run ending there
            {0x1170, 0x11, false, 0},      // one past its mapped bytes (its stored padding)
            {0x1180, 1, false, 0},         // the padding alone
            {0x0FFF, 2, false, 0},         // from the headers into .text
            {0x2000, 16, true, 0x600},     // the resource tree's root
            {0xFFFFFFF0, 0x20, false, 0},  // no section
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.rva);
            std::uint32_t offset = 0;
            EXPECT_EQ(FindRvaInFile(image.data(), image.size(), layout, c.rva, c.length, offset),
                      c.found);
            if (c.found) {
                EXPECT_EQ(offset, c.offset);
            }
        }
        // A section whose stored bytes the file does not hold.
        const Bytes cut(image.begin(), image.begin() + 0x500);
        std::uint32_t offset = 0;
        // The layout is still that of the whole image. Address 0x1100 maps to 0x400 + 0x100 =
        // 0x500, the first byte that was cut off, so the real file size has to be checked besides
        // the section header.
        EXPECT_FALSE(FindRvaInFile(cut.data(), cut.size(), layout, 0x1100, 0x10, offset));
    }
}

// ------------------------------------------------------------ icon files

TEST(IconFile, ReadsEveryImage) {
    Bytes ico = MakeIconFile({{16, 4}, {32, 32}, {48, 8}, {256, 0}});
    ico[6 + 16 * 1 + 6] = 0;  // a directory that leaves the depth to the bitmap
    std::vector<IconImage> images;
    std::string fault;
    ASSERT_TRUE(ParseIconFile(ico, images, fault)) << fault;
    ASSERT_EQ(images.size(), 4u);
    // A width of 256 does not fit the directory's byte and is stored as 0, which the reader passes
    // on. The PNG's entry gives a depth of 0 and is reported as 32 bits; the second image's 32
    // comes from its bitmap header, as its entry was cleared above.
    const int widths[] = {16, 32, 48, 0};
    const int bits[] = {4, 32, 8, 32};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(images[i].width, widths[i]);
        EXPECT_EQ(images[i].bitCount, bits[i]);
        // The last four bytes of a 16-byte directory entry hold the image's position in the file,
        // and the data has to be the bytes found there.
        const std::uint32_t offset = ReadU32(&ico[6 + 16 * i + 12]);
        EXPECT_TRUE(std::equal(images[i].data.begin(), images[i].data.end(), ico.begin() + offset));
    }
}

TEST(IconFile, RefusesWhatIsNotAnIcon) {
    // Builds a fresh, valid file of two images for each call, so that a case fails for its own
    // damage alone.
    const auto spoiled = [](std::function<void(Bytes&)> spoil) {
        Bytes ico = MakeIconFile({{16, 4}, {32, 32}});
        spoil(ico);
        return ico;
    };
    // The header takes 6 bytes and the two entries 16 each, so entry 1 is at 6, entry 2 at 22 and
    // the first bitmap at 38. In an entry, the size is at 8 and the position at 12; in a bitmap,
    // its header's size is at 0 and the compression at 16. The last case lowers the size in entry
    // 2 while the file stays whole, so the fault has to come from the size the bitmap's own header
    // calls for. Faults count images from 1.
    const struct {
        const char* what;
        Bytes bytes;
        const char* fault;
    } cases[] = {
        {"empty", {}, "not an icon file"},
        {"a cursor", spoiled([](Bytes& b) { b[2] = 2; }), "not an icon file"},
        {"a bitmap file", {'B', 'M', 0, 0, 0, 0, 0, 0}, "not an icon file"},
        {"no images", {0, 0, 1, 0, 0, 0}, "holds no images"},
        {"directory cut short", spoiled([](Bytes& b) { b.resize(20); }), "cut short"},
        {"image past the end", spoiled([](Bytes& b) { b.pop_back(); }), "image 2 lies outside"},
        {"image over the directory", spoiled([](Bytes& b) { WriteU32(&b[6 + 12], 6); }),
         "image 1 lies outside"},
        {"an empty image", spoiled([](Bytes& b) { WriteU32(&b[6 + 8], 0); }),
         "image 1 lies outside"},
        {"size unlike its entry", spoiled([](Bytes& b) { b[6] = 24; }),
         "image 1 is a 16 x 16 bitmap, but the directory says 24 x 16"},
        {"neither bitmap nor PNG", spoiled([](Bytes& b) { b[38] = 12; }),
         "image 1 is neither a bitmap nor a PNG"},
        {"compressed bitmap", spoiled([](Bytes& b) { b[38 + 16] = 1; }), "format icons do not use"},
        {"bitmap cut short",
         spoiled([](Bytes& b) { WriteU32(&b[6 + 16 + 8], ReadU32(&b[6 + 16 + 8]) - 1); }),
         "image 2 is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<IconImage> images;
        std::string fault;
        EXPECT_FALSE(ParseIconFile(c.bytes, images, fault));
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

// ------------------------------------------------------------ version resource

TEST(VersionNumber, TakesTheLeadingNumbers) {
    const struct {
        std::string text;
        bool fits;
        VersionNumber number;
    } cases[] = {
        {"1.0", true, {1, 0, 0, 0}},
        {"2.5 beta", true, {2, 5, 0, 0}},
        {"10", true, {10, 0, 0, 0}},
        {"1.2.3.4", true, {1, 2, 3, 4}},
        {"65535.0.65535.1", true, {65535, 0, 65535, 1}},
        {"3.1-rc2", true, {3, 1, 0, 0}},
        {"4.", true, {4, 0, 0, 0}},
        {"4.x.5", true, {4, 0, 0, 0}},
        {"beta", true, {0, 0, 0, 0}},
        {"v2", true, {0, 0, 0, 0}},
        {"1.2.3.4.5", false, {}},
        {"65536", false, {}},
        {"1.99999999999", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with nines so that a part the parser forgets to set shows: "1.0" has to clear the
        // last two.
        VersionNumber number{9, 9, 9, 9};
        std::string error;
        EXPECT_EQ(ParseVersionNumber(c.text, number, error), c.fits);
        if (c.fits) {
            EXPECT_EQ(number, c.number);
        } else {
            // The message has to quote the text it refuses. What the number holds after a refusal
            // is left open.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

// A version resource read the way Windows reads it: blocks of (length,
// value length, type, key, value, children), each on a 4-byte boundary.
struct VersionBlock {
    // Kept without its closing null.
    std::u16string key;
    // Raw bytes as stored; a text value is UTF-16 here and goes through Narrow before it is
    // compared.
    Bytes value;
    // A vector may be declared with the type that is still being defined, which lets blocks nest
    // to any depth.
    std::vector<VersionBlock> children;
};

// Reads the block at `at` and, by calling itself, its children. `end` is the end of the parent, so
// a child that claims more than its parent holds is refused. `at` has to be a multiple of 4, since
// padding is counted from the start of the data. On false the block may be partly filled.
bool ReadVersionBlock(const Bytes& data, std::size_t at, std::size_t end, VersionBlock& block) {
    if (at + 6 > end) return false;
    const std::size_t length = ReadU16(&data[at]);
    const std::size_t valueLength = ReadU16(&data[at + 2]);
    const bool text = ReadU16(&data[at + 4]) == 1;
    // A length below 6 would not even cover the three fields just read.
    if (length < 6 || at + length > end) return false;
    std::size_t p = at + 6;
    // Stops at the null or at the block's end, whichever comes first, so a key without a null
    // cannot lead out of the block.
    for (; p + 1 < at + length && ReadU16(&data[p]) != 0; p += 2)
        block.key.push_back(ReadU16(&data[p]));
    // Skips the null, then rounds up to 4. For the root, the 15 letters of VS_VERSION_INFO end at
    // 6 + 30 = 36, the null at 38, and the value starts at 40.
    p = (p + 2 + 3) & ~std::size_t{3};
    // The value length counts UTF-16 units in a text block and bytes in a binary one.
    const std::size_t valueBytes = text ? 2 * valueLength : valueLength;
    // Also catches a key that ran up to the block's end, because the step over its null then leads
    // past it.
    if (p + valueBytes > at + length) return false;
    block.value.assign(data.begin() + p, data.begin() + p + valueBytes);
    // Behind the last value the rounding may go past the block's end, which simply means there are
    // no children.
    p = (p + valueBytes + 3) & ~std::size_t{3};
    while (p < at + length) {
        VersionBlock child;
        if (!ReadVersionBlock(data, p, at + length, child)) return false;
        // A child's length does not count the padding behind it, so the next one starts at the
        // rounded position. The step is at least 6 bytes, as a shorter length was refused in the
        // call above, so the loop ends.
        p = (p + ReadU16(&data[p]) + 3) & ~std::size_t{3};
        block.children.push_back(std::move(child));
    }
    return true;
}

// UTF-16 up to its zero, as UTF-8.
std::string Narrow(const Bytes& utf16) {
    std::string out;
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        std::uint32_t c = ReadU16(&utf16[i]);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < utf16.size()) {
            i += 2;
            c = 0x10000 + ((c - 0xD800) << 10) + (ReadU16(&utf16[i]) - 0xDC00);
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
        out.push_back(static_cast<char>(kLead[extra] | c >> (6 * extra)));
        for (int k = extra - 1; k >= 0; --k)
            out.push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
    }
    return out;
}

// The block tree flattened to what the tests compare.
struct VersionRead {
    std::vector<std::uint32_t> fixed;            // the 13 fields of the fixed part
    std::map<std::string, std::string> strings;  // of table 040904E4
    // Language in the low half, code page in the high half; stays 0 if the resource has no such
    // entry.
    std::uint32_t translation = 0;
};

// Reads the blocks with ReadVersionBlock and sorts the root's children into fixed fields, strings
// and translation. Structural faults are reported here with EXPECT, so a test only has to compare
// the result.
VersionRead ReadVersion(const Bytes& data) {
    VersionRead read;
    VersionBlock root;
    EXPECT_TRUE(ReadVersionBlock(data, 0, data.size(), root));
    EXPECT_EQ(root.key, u"VS_VERSION_INFO");
    // The root's length has to cover the whole resource, with no bytes left over behind it.
    EXPECT_EQ(ReadU16(&data[0]), data.size());
    for (std::size_t i = 0; i + 4 <= root.value.size(); i += 4)
        read.fixed.push_back(ReadU32(&root.value[i]));
    for (const VersionBlock& child : root.children) {
        if (child.key == u"StringFileInfo") {
            for (const VersionBlock& table : child.children) {
                // The table's key is its language and code page in hex: 0409 and 04E4, which is
                // 1252.
                EXPECT_EQ(table.key, u"040904E4");
                for (const VersionBlock& s : table.children) {
                    std::string key;
                    // The keys are plain ASCII, so dropping the high byte loses nothing.
                    for (char16_t c : s.key) key.push_back(static_cast<char>(c));
                    read.strings[key] = Narrow(s.value);
                }
            }
        } else if (child.key == u"VarFileInfo" && !child.children.empty() &&
                   child.children[0].value.size() == 4) {
            read.translation = ReadU32(&child.children[0].value[0]);
        }
    }
    return read;
}

TEST(VersionResource, HoldsTheNumbersAndTexts) {
    const Bytes data = MakeVersionResource(
        {2, 5, 0, 7}, {{"CompanyName", "Glenthorpe Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
                       {"ProductVersion", "2.5 beta"},
                       {"Empty", ""},
                       {"Odd", "abc"}});
    const VersionRead read = ReadVersion(data);
    ASSERT_EQ(read.fixed.size(), 13u);
    EXPECT_EQ(read.fixed[0], 0xFEEF04BDu);
    EXPECT_EQ(read.fixed[2], 0x00020005u);  // file version
    EXPECT_EQ(read.fixed[3], 0x00000007u);
    EXPECT_EQ(read.fixed[4], 0x00020005u);  // product version
    EXPECT_EQ(read.fixed[5], 0x00000007u);
    EXPECT_EQ(read.fixed[9], 1u);  // an application
    EXPECT_EQ(read.strings,
              (std::map<std::string, std::string>{
                  {"CompanyName", "Glenthorpe Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
                  {"ProductVersion", "2.5 beta"},
                  {"Empty", ""},
                  {"Odd", "abc"}}));
    EXPECT_EQ(read.translation, 0x04E40409u);
}

// ------------------------------------------------------------ the resource tree

using Key = std::tuple<ResourceName, ResourceName, std::uint16_t>;

// Of two resources with the same type, name and language the later one wins, so the map alone
// would hide duplicates.
std::map<Key, Resource> ByKey(const std::vector<Resource>& resources) {
    std::map<Key, Resource> out;
    for (const Resource& r : resources) out[{r.type, r.name, r.language}] = r;
    return out;
}

// Compares without regard to order. As a void function it may use ASSERT, but that leaves this
// helper alone and the calling test goes on.
void ExpectSameResources(const std::vector<Resource>& got, const std::vector<Resource>& want) {
    const auto a = ByKey(got), b = ByKey(want);
    ASSERT_EQ(got.size(), want.size());
    // Shows a key that was written twice, which would shrink one map. With equal sizes, finding
    // each wanted key below also proves that nothing was added.
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [key, r] : b) {
        const auto it = a.find(key);
        ASSERT_NE(it, a.end());
        EXPECT_EQ(it->second.data, r.data);
        EXPECT_EQ(it->second.codePage, r.codePage);
    }
}

// The positions of the headers that adding a section may change, in the
// image after the change.
std::set<std::size_t> ChangedHeaderBytes(const Bytes& image) {
    // Has to be given the image after the change: its section count already includes the new
    // section, so count - 1 below is the new header.
    const PeLayout layout = LayoutOf(image);
    std::set<std::size_t> positions;
    const auto span = [&](std::size_t at, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) positions.insert(at + i);
    };
    span(layout.peHeader + 6, 2);                                    // NumberOfSections
    span(layout.peHeader + 24 + kPeSizeOfInitializedDataOffset, 4);  // SizeOfInitializedData
    span(layout.sizeOfImageField, 4);
    span(layout.checkSumField, 4);
    // Both halves of the entry change, the tree's address and its size.
    span(layout.dataDirectories + 8 * kPeResourceDirectory, 8);
    span(layout.sectionTable + kPeSectionHeaderSize * (layout.sectionCount - 1),
         kPeSectionHeaderSize);
    return positions;
}

// Checks what has to hold in an image after a section was added: sections aligned and apart in
// memory and in the file, and the image size and checksum in the headers true to the contents.
void ExpectConsistentImage(const Bytes& image) {
    const PeLayout layout = LayoutOf(image);
    std::uint32_t end = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stored;
    for (std::uint16_t i = 0; i < layout.sectionCount; ++i) {
        const PeSection s = ReadPeSection(image.data(), layout, i);
        EXPECT_EQ(s.virtualAddress % layout.sectionAlignment, 0u);
        // `end` is the previous section's end rounded up to the alignment: .text at 0x1000 with
        // 0x180 bytes gives 0x2000. A gap would pass here, an overlap not.
        EXPECT_GE(s.virtualAddress, end) << "section " << i << " overlaps the one before";
        end = s.virtualAddress + (s.virtualSize + layout.sectionAlignment - 1) /
                                     layout.sectionAlignment * layout.sectionAlignment;
        EXPECT_EQ(s.sizeOfRawData % layout.fileAlignment, 0u);
        // Added in 64 bits, since two large 32-bit values could wrap round and seem to fit.
        EXPECT_LE(std::uint64_t{s.pointerToRawData} + s.sizeOfRawData, image.size());
        // A section without stored bytes takes no place in the file, so its position says nothing
        // about overlaps.
        if (s.sizeOfRawData != 0) stored.push_back({s.pointerToRawData, s.sizeOfRawData});
    }
    // The order in the file need not be the order of the addresses, so the pieces are sorted
    // before neighbours are compared.
    std::sort(stored.begin(), stored.end());
    for (std::size_t i = 1; i < stored.size(); ++i)
        EXPECT_LE(stored[i - 1].first + stored[i - 1].second, stored[i].first);
    EXPECT_EQ(ReadU32(&image[layout.sizeOfImageField]), end);
    // The sum leaves its own field out, so the finished image can be summed as it stands.
    PeCheckSum sum(layout.checkSumField);
    sum.Add(image.data(), image.size());
    EXPECT_EQ(ReadU32(&image[layout.checkSumField]), sum.Value());
}

TEST(ResourceTree, ReadsBackWhatWasLaidOut) {
    for (const bool is64 : {false, true}) {
        const Bytes image = MakeProgramImage({.is64 = is64});
        std::vector<Resource> resources;
        std::string fault;
        ASSERT_TRUE(ReadResources(image, resources, fault)) << fault;
        ExpectSameResources(resources, FixtureResources());
        // In tree order: named types first, then numbers ascending.
        EXPECT_EQ(resources.front().type.text, u"SIDE");
        // The fixture lists them the other way round, the manifest first and SIDE last, so these
        // two ends come from the order in the tree.
        EXPECT_EQ(resources.back().type.id, kResourceManifest);
    }
}

TEST(ResourceTree, NewSectionLeavesTheRestOfTheImageInPlace) {
    for (const bool is64 : {false, true}) {
        SCOPED_TRACE(is64 ? "PE32+" : "PE32");
        const Bytes before = MakeProgramImage({.is64 = is64});
        std::vector<Resource> resources = FixtureResources();
        // Index 1 is icon 1. With the two additions below, the new tree differs from the old by a
        // missing entry, another language, a second name under an existing type, and data longer
        // than one 0x1000 page.
        resources.erase(resources.begin() + 1);  // an icon less
        resources.push_back({{kResourceIcon, {}}, {9, {}}, 0x407, 0, Bytes(5000, 0xEE)});
        resources.push_back({{0, u"SIDE"}, {0, u"OTHER"}, 0, 0, Bytes(3, 1)});
        Bytes image = before;
        std::string fault;
        ASSERT_TRUE(WriteResources(image, resources, fault)) << fault;

        // The old image is all there; only the changed header fields differ.
        ASSERT_GT(image.size(), before.size());
        const std::set<std::size_t> changed = ChangedHeaderBytes(image);
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (changed.count(i) == 0) {
                ASSERT_EQ(image[i], before[i]) << "byte " << i;
            }
        }
        const PeLayout layout = LayoutOf(image);
        ASSERT_EQ(layout.sectionCount, 4);
        const PeSection added = ReadPeSection(image.data(), layout, 3);
        // The old file ends with the 4 trailer bytes, so its end is not aligned and the new
        // section has to start further on.
        EXPECT_EQ(added.pointerToRawData % layout.fileAlignment, 0u);
        EXPECT_GE(added.pointerToRawData, before.size());  // after the symbol table too
        // Initialised data that can be read, but neither written nor run.
        EXPECT_EQ(added.characteristics, 0x40000040u);
        const PeDirectory tree = ReadPeDirectory(image.data(), layout, kPeResourceDirectory);
        EXPECT_EQ(tree.rva, added.virtualAddress);
        EXPECT_EQ(tree.size, added.virtualSize);
        // The fixture's header says 0x400, and the new section adds its stored size, padding
        // included.
        EXPECT_EQ(ReadU32(&image[layout.peHeader + 24 + kPeSizeOfInitializedDataOffset]),
                  0x400u + added.sizeOfRawData);
        ExpectConsistentImage(image);

        std::vector<Resource> read;
        ASSERT_TRUE(ReadResources(image, read, fault)) << fault;
        ExpectSameResources(read, resources);

        // An image built on twice gets a third tree, as sound as the second.
        ASSERT_TRUE(WriteResources(image, FixtureResources(), fault)) << fault;
        ExpectConsistentImage(image);
        ASSERT_TRUE(ReadResources(image, read, fault)) << fault;
        // Getting the fixture's resources back, and not those written before, shows that the
        // directory now points at the newest tree.
        ExpectSameResources(read, FixtureResources());
    }
}

// Found by the fuzzer: a file cut short behind its section table, whose
// headers claim more room than the file has, was read past its end.
TEST(ResourceTree, RefusesAnImageCutWithinItsHeaders) {
    Bytes image = MakeProgramImage();
    const PeLayout layout = LayoutOf(image);
    // Leaves the three section headers and 20 bytes, half of a fourth: 0x188 + 120 + 20 = 532
    // bytes, while the headers still claim 0x400. The room has to be judged by the bytes that are
    // there.
    image.resize(layout.sectionTable + kPeSectionHeaderSize * layout.sectionCount + 20);
    const Bytes cut = image;
    std::string fault;
    EXPECT_FALSE(WriteResources(image, FixtureResources(), fault));
    EXPECT_NE(fault.find("no room"), std::string::npos) << fault;
    // A refusal must leave the image as it was.
    EXPECT_EQ(image, cut);
}

TEST(ResourceTree, RefusesImagesItCannotExtend) {
    // An entry with a position and a size is enough to count as signed; the 8 bytes it points at
    // are zeros. The name ends in an underscore because `signed` is a keyword.
    const auto signed_ = [] {
        Bytes image = MakeProgramImage();
        const PeLayout layout = LayoutOf(image);
        WriteU32(&image[layout.certificateEntry], static_cast<std::uint32_t>(image.size()));
        WriteU32(&image[layout.certificateEntry + 4], 8);
        image.insert(image.end(), 8, 0);
        return image;
    };
    const auto occupied = [] {
        Bytes image = MakeProgramImage();
        const PeLayout layout = LayoutOf(image);
        // Index 3 is the slot right behind the three headers, where the new section's header would
        // go.
        image[layout.sectionTable + kPeSectionHeaderSize * 3 + 5] = 1;  // something lives there
        return image;
    };
    const auto badTree = [] {
        Bytes image = MakeProgramImage();
        const PeLayout layout = LayoutOf(image);
        // 0x600 is where .rsrc is stored, behind 0x400 of headers and 0x200 of .text. The root's
        // first entry follows its 16-byte header, and the high bit of the entry's second field
        // marks an offset to a further table.
        WriteU32(&image[0x600 + 16 + 4], 0x80000000u | 0x7000);  // a table far outside
        (void)layout;
        return image;
    };
    const auto alignedTo = [](std::uint32_t alignment) {
        Bytes image = MakeProgramImage();
        const PeLayout layout = LayoutOf(image);
        WriteU32(&image[layout.peHeader + 24 + 36], alignment);  // FileAlignment
        return image;
    };
    // With 12 extra sections the table has 15 headers and ends at 392 + 15 * 40 = 992. One more
    // would end at 1032, past the 1024 bytes of headers.
    const struct {
        const char* what;
        Bytes image;
        const char* fault;
    } cases[] = {
        {"not a program", Bytes(4096, 'x'), "not a Windows program image"},
        {"signed", signed_(), "signed"},
        {"section table full", MakeProgramImage({.extraSections = 12}), "no room"},
        {"headers used after the table", occupied(), "no room"},
        {"damaged tree", badTree(), "outside"},
        {"file alignment of 2 GB", alignedTo(0x80000000u), "alignment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = c.image;
        std::vector<Resource> resources;
        std::string fault;
        // Some images fail at reading, others can be read and are refused at writing. Either way
        // `fault` holds the text that is checked below.
        const bool read = ReadResources(image, resources, fault);
        if (read) {
            EXPECT_FALSE(WriteResources(image, FixtureResources(), fault));
        }
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        EXPECT_EQ(image, c.image);
    }
    // A full table less one still takes the new section.
    Bytes image = MakeProgramImage({.extraSections = 11});
    std::string fault;
    EXPECT_TRUE(WriteResources(image, FixtureResources(), fault)) << fault;
}

// ------------------------------------------------------------ the product's resources

PreparedProduct Product() {
    PreparedProduct p;
    p.texts.name = "Orvalent Caf\xC3\xA9";
    p.texts.version = "2.5 beta";
    p.texts.publisher = "Glenthorpe";
    p.texts.copyright = "(C) 2026 Glenthorpe";
    p.versionNumber = {2, 5, 0, 0};
    return p;
}

// Ignores the language and returns the first match, or null. The pointer leads into the vector
// passed in, so it is good only until that vector is changed or read into again.
const Resource* Find(const std::vector<Resource>& resources, ResourceName type, ResourceName name) {
    for (const Resource& r : resources) {
        if (r.type == type && r.name == name) return &r;
    }
    return nullptr;
}

TEST(ProductResources, ReplaceTheIconGroupAndVersion) {
    PreparedProduct product = Product();
    std::string fault;
    ASSERT_TRUE(ParseIconFile(MakeIconFile({{16, 4}, {32, 32}, {48, 8}}), product.icon, fault));
    Bytes image = MakeProgramImage();
    ASSERT_TRUE(WriteProductResources(product, image, fault)) << fault;
    ExpectConsistentImage(image);
    std::vector<Resource> resources;
    ASSERT_TRUE(ReadResources(image, resources, fault)) << fault;

    // The program's group keeps its name and lists the product's icons; the
    // icon the other group shares stays, the one only it listed goes.
    const Resource* group = Find(resources, {kResourceIconGroup, {}}, {0, u"MAINICON"});
    ASSERT_NE(group, nullptr);
    const Bytes& g = group->data;
    ASSERT_EQ(g.size(), 6u + 14 * 3);
    EXPECT_EQ(ReadU16(&g[4]), 3);
    std::set<std::uint16_t> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint8_t* entry = &g[6 + 14 * i];
        EXPECT_EQ(entry[0], product.icon[i].width);
        EXPECT_EQ(ReadU16(entry + 6), product.icon[i].bitCount);
        EXPECT_EQ(ReadU32(entry + 8), product.icon[i].data.size());
        const std::uint16_t id = ReadU16(entry + 12);
        ids.insert(id);
        const Resource* icon = Find(resources, {kResourceIcon, {}}, {id, {}});
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->data, product.icon[i].data);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(2), 0u);  // still the other group's
    const auto old = ByKey(FixtureResources());
    for (const auto& [key, r] : old) {
        const ResourceName& type = std::get<0>(key);
        const bool replaced = type.id == kResourceVersion ||
                              (type.id == kResourceIconGroup && std::get<1>(key).id == 0) ||
                              (type.id == kResourceIcon && std::get<1>(key).id == 1);
        const Resource* now = Find(resources, type, std::get<1>(key));
        if (replaced && type.id == kResourceIcon) {
            EXPECT_TRUE(now == nullptr || now->data != r.data) << "the old icon 1 stayed";
        } else if (!replaced) {
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(now->data, r.data);
        }
    }

    const Resource* version = Find(resources, {kResourceVersion, {}}, {1, {}});
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->language, 0x409);
    const VersionRead read = ReadVersion(version->data);
    ASSERT_EQ(read.fixed.size(), 13u);
    EXPECT_EQ(read.fixed[2], 0x00020005u);
    EXPECT_EQ(read.fixed[3], 0u);
    EXPECT_EQ(read.strings,
              (std::map<std::string, std::string>{{"CompanyName", "Glenthorpe"},
                                                  {"FileDescription", "Orvalent Caf\xC3\xA9 Setup"},
                                                  {"FileVersion", "2.5 beta"},
                                                  {"LegalCopyright", "(C) 2026 Glenthorpe"},
                                                  {"ProductName", "Orvalent Caf\xC3\xA9"},
                                                  {"ProductVersion", "2.5 beta"}}));
}

TEST(ProductResources, WithoutAnIconTheProgramKeepsItsOwn) {
    PreparedProduct product = Product();
    product.texts.publisher.clear();
    product.texts.copyright.clear();
    Bytes image = MakeProgramImage({.is64 = false});
    std::string fault;
    ASSERT_TRUE(WriteProductResources(product, image, fault)) << fault;
    std::vector<Resource> resources;
    ASSERT_TRUE(ReadResources(image, resources, fault)) << fault;
    for (const auto& [key, r] : ByKey(FixtureResources())) {
        if (std::get<0>(key).id == kResourceVersion) continue;
        const Resource* now = Find(resources, std::get<0>(key), std::get<1>(key));
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->data, r.data);
    }
    const VersionRead read = ReadVersion(Find(resources, {kResourceVersion, {}}, {1, {}})->data);
    EXPECT_EQ(read.strings.count("CompanyName"), 0u);
    EXPECT_EQ(read.strings.count("LegalCopyright"), 0u);
    EXPECT_EQ(read.strings.at("ProductName"), "Orvalent Caf\xC3\xA9");

    // A program without any resources gets the version alone.
    Bytes bare = MakeProgramImage({}, {});
    ASSERT_TRUE(WriteProductResources(product, bare, fault)) << fault;
    ASSERT_TRUE(ReadResources(bare, resources, fault)) << fault;
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].type.id, kResourceVersion);
}

TEST(ProductResources, ASignedProgramIsLeftAsItIs) {
    Bytes image = MakeProgramImage();
    const PeLayout layout = LayoutOf(image);
    // Marks the image as signed by hand: the entry points at the 8 bytes appended below, so it has
    // to be set while size() is still their position.
    WriteU32(&image[layout.certificateEntry], static_cast<std::uint32_t>(image.size()));
    WriteU32(&image[layout.certificateEntry + 4], 8);
    image.insert(image.end(), 8, 0);
    const Bytes before = image;
    std::string fault;
    // Here a signed image counts as success, whereas WriteResources refuses one with a fault. The
    // comparison below shows that nothing was written.
    EXPECT_TRUE(WriteProductResources(Product(), image, fault)) << fault;
    EXPECT_EQ(image, before);
}

}  // namespace
