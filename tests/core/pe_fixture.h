// A small program image and icon files for the tests of the builder and the resource
// writer: the headers, a code section, a resource section that is not the
// last one (as the linker lays them out: relocations follow it), and bytes
// after the last section (where a linker leaves its symbol table). Nothing
// in it runs; every position in it is a real one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "payload/peimage.h"
#include "tools/resourcewriter.h"

struct ProgramImageShape {
    bool is64 = true;
    std::uint16_t extraSections = 0;  // empty sections that fill the header table up
    std::uint32_t sizeOfHeaders = 0x400;
    std::vector<std::uint8_t> trailer = {'S', 'Y', 'M', 'S'};
};

// The resources of the fixture's program: a manifest, the icon group
// "MAINICON" of two icons, a second group sharing one of them, and a version.
inline std::vector<Resource> FixtureResources() {
    const auto bytes = [](std::size_t n, std::uint8_t seed) {
        std::vector<std::uint8_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
        return out;
    };
    // A group lists its icons: header (0, 1, count), 14 bytes an icon, id last.
    const auto group = [](std::vector<std::uint16_t> ids) {
        // Sized up front: GCC 12 at -O3 misreads an insert behind a
        // 6-byte start as a copy past it.
        std::vector<std::uint8_t> g;
        g.reserve(6 + 14 * ids.size());
        for (std::uint8_t b : {0, 0, 1, 0, static_cast<int>(ids.size()), 0}) g.push_back(b);
        for (std::uint16_t id : ids) {
            const std::uint8_t entry[14] = {
                16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, static_cast<std::uint8_t>(id), 0};
            g.insert(g.end(), entry, entry + 14);
        }
        return g;
    };
    return {
        {{kResourceManifest, {}}, {1, {}}, 0x409, 0, bytes(301, 1)},
        {{kResourceIcon, {}}, {1, {}}, 0x409, 0, bytes(40, 2)},
        {{kResourceIcon, {}}, {2, {}}, 0x409, 0, bytes(40, 3)},
        {{kResourceIcon, {}}, {3, {}}, 0x409, 0, bytes(40, 4)},
        {{kResourceIconGroup, {}}, {0, u"MAINICON"}, 0x409, 0, group({1, 2})},
        {{kResourceIconGroup, {}}, {7, {}}, 0x409, 0, group({2, 3})},
        {{kResourceVersion, {}}, {1, {}}, 0x409, 0, bytes(92, 5)},
        {{0, u"SIDE"}, {0, u"PICTURE"}, 0, 1252, bytes(17, 6)},
    };
}

inline std::vector<std::uint8_t> MakeProgramImage(
    const ProgramImageShape& shape = {},
    const std::vector<Resource>& resources = FixtureResources()) {
    constexpr std::uint32_t kPe = 0x80, kFileAlign = 0x200, kSectionAlign = 0x1000;
    const std::uint32_t optionalSize = shape.is64 ? 240 : 224;
    const std::uint32_t optional = kPe + 24;
    const std::uint32_t table = optional + optionalSize;
    const std::uint16_t sections = static_cast<std::uint16_t>(3 + shape.extraSections);
    const auto up = [](std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; };

    // .text at 0x1000, .rsrc at 0x2000, .reloc after it, then the extra ones.
    const std::uint32_t rsrcRva = 0x2000;
    const std::vector<std::uint8_t> rsrc = LayOutResourceSection(resources, rsrcRva);
    const std::uint32_t rsrcPages = up(static_cast<std::uint32_t>(rsrc.size()), kSectionAlign);
    struct Plan {
        const char* name;
        std::uint32_t rva, virtualSize, rawSize, raw;
    };
    std::vector<Plan> plans;
    std::uint32_t raw = shape.sizeOfHeaders;
    const auto add = [&](const char* name, std::uint32_t rva, std::uint32_t virtualSize) {
        const std::uint32_t rawSize = up(virtualSize, kFileAlign);
        plans.push_back({name, rva, virtualSize, rawSize, rawSize == 0 ? 0 : raw});
        raw += rawSize;
    };
    add(".text", 0x1000, 0x180);
    add(".rsrc", rsrcRva, static_cast<std::uint32_t>(rsrc.size()));
    add(".reloc", rsrcRva + rsrcPages, 0x40);
    std::uint32_t next = rsrcRva + rsrcPages + kSectionAlign;
    for (std::uint16_t i = 0; i < shape.extraSections; ++i, next += kSectionAlign)
        add(".bss", next, 0);  // no stored bytes, as uninitialised data
    const std::uint32_t sizeOfImage = next;

    std::vector<std::uint8_t> image(raw, 0);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    std::fill(image.begin(), image.begin() + shape.sizeOfHeaders, 0);
    image[0] = 'M';
    image[1] = 'Z';
    WriteU32(&image[0x3C], kPe);
    std::uint8_t* pe = &image[kPe];
    pe[0] = 'P';
    pe[1] = 'E';
    pe[4] = shape.is64 ? 0x64 : 0x4C;  // machine
    pe[5] = shape.is64 ? 0x86 : 0x01;
    pe[6] = static_cast<std::uint8_t>(sections);
    pe[7] = static_cast<std::uint8_t>(sections >> 8);
    pe[20] = static_cast<std::uint8_t>(optionalSize);
    pe[22] = 0x22;  // executable, large addresses
    std::uint8_t* o = &image[optional];
    o[0] = 0x0B;
    o[1] = shape.is64 ? 0x02 : 0x01;
    WriteU32(o + 4, 0x200);  // SizeOfCode
    WriteU32(o + 8, 0x400);  // SizeOfInitializedData
    WriteU32(o + 16, 0x1000);
    WriteU32(o + 32, kSectionAlign);
    WriteU32(o + 36, kFileAlign);
    o[40] = 6;  // operating system 6.0
    o[48] = 6;  // subsystem 6.0
    WriteU32(o + 56, sizeOfImage);
    WriteU32(o + 60, shape.sizeOfHeaders);
    o[68] = 2;  // Windows GUI
    const std::uint32_t fixed = shape.is64 ? 112 : 96;
    WriteU32(o + fixed - 4, 16);
    WriteU32(o + fixed + 8 * kPeResourceDirectory, rsrcRva);
    WriteU32(o + fixed + 8 * kPeResourceDirectory + 4, static_cast<std::uint32_t>(rsrc.size()));
    for (std::size_t i = 0; i < plans.size(); ++i) {
        std::uint8_t* h = &image[table + 40 * i];
        for (int k = 0; k < 8 && plans[i].name[k] != 0; ++k)
            h[k] = static_cast<std::uint8_t>(plans[i].name[k]);
        WriteU32(h + 8, plans[i].virtualSize);
        WriteU32(h + 12, plans[i].rva);
        WriteU32(h + 16, plans[i].rawSize);
        WriteU32(h + 20, plans[i].raw);
        WriteU32(h + 36, plans[i].rawSize == 0 ? 0xC0000080 : 0x40000040);
    }
    std::fill(image.begin() + plans[1].raw, image.begin() + plans[1].raw + plans[1].rawSize, 0);
    std::copy(rsrc.begin(), rsrc.end(), image.begin() + plans[1].raw);
    image.insert(image.end(), shape.trailer.begin(), shape.trailer.end());
    return image;
}

struct IconSpec {
    int size;
    int bits;  // 0: a PNG
};

// An .ico file of bitmaps (and PNG stand-ins: a signature and a header) of
// the given sizes and depths.
inline std::vector<std::uint8_t> MakeIconFile(const std::vector<IconSpec>& specs) {
    std::vector<std::vector<std::uint8_t>> images;
    for (const IconSpec& s : specs) {
        std::vector<std::uint8_t> data;
        if (s.bits == 0) {
            data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        } else {
            const int palette = s.bits <= 8 ? 4 << s.bits : 0;
            const int colourRow = (s.size * s.bits + 31) / 32 * 4;
            const int maskRow = (s.size + 31) / 32 * 4;
            data.assign(40 + palette + (colourRow + maskRow) * s.size, 0x5A);
            std::fill(data.begin(), data.begin() + 40, 0);
            WriteU32(&data[0], 40);
            WriteU32(&data[4], static_cast<std::uint32_t>(s.size));
            WriteU32(&data[8], static_cast<std::uint32_t>(2 * s.size));
            data[12] = 1;
            data[14] = static_cast<std::uint8_t>(s.bits);
        }
        images.push_back(data);
    }
    std::vector<std::uint8_t> out;  // grown from empty, as the group above
    out.reserve(6 + 16 * specs.size());
    for (std::uint8_t b : {0, 0, 1, 0, static_cast<int>(specs.size()), 0}) out.push_back(b);
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        std::vector<std::uint8_t> entry(16, 0);
        entry[0] = entry[1] = static_cast<std::uint8_t>(specs[i].size % 256);
        entry[4] = 1;
        entry[6] = static_cast<std::uint8_t>(specs[i].bits);
        WriteU32(&entry[8], static_cast<std::uint32_t>(images[i].size()));
        WriteU32(&entry[12], offset);
        offset += static_cast<std::uint32_t>(images[i].size());
        out.insert(out.end(), entry.begin(), entry.end());
    }
    for (const std::vector<std::uint8_t>& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}
