// A small Windows program image made by hand for the tests of the PE
// readers: the DOS header, "PE\0\0", the file and optional headers (PE32 or
// PE32+) with 16 data directories, and two sections with raw data.
#pragma once

#include <cstdint>
#include <vector>

#include "payload/peimage.h"

struct PeFixture {
    static constexpr std::uint32_t kPe = 0x80;
    static constexpr std::uint32_t kHeaders = 0x200;
    static constexpr std::uint32_t kSectionSize = 0x200;

    // `extra` bytes of raw data follow the two sections.
    static std::vector<std::uint8_t> Make(bool is64, std::size_t extra = 0) {
        const std::uint16_t optionalSize = is64 ? 240 : 224;  // fixed part + 16 directories
        std::vector<std::uint8_t> image(kHeaders + 2 * kSectionSize + extra, 0);
        for (std::size_t i = kHeaders; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 7 + 3);
        image[0] = 'M';
        image[1] = 'Z';
        WriteU32(&image[0x3C], kPe);
        image[kPe] = 'P';
        image[kPe + 1] = 'E';
        std::uint8_t* file = &image[kPe + 4];
        file[2] = 2;  // sections
        file[16] = static_cast<std::uint8_t>(optionalSize);
        std::uint8_t* optional = &image[kPe + 24];
        optional[0] = 0x0B;
        optional[1] = is64 ? 0x02 : 0x01;
        WriteU32(optional + 32, 0x1000);
        WriteU32(optional + 36, 0x200);
        WriteU32(optional + 60, kHeaders);
        WriteU32(optional + 64, 0x12345678);  // a stale checksum
        WriteU32(optional + (is64 ? 108 : 92), 16);
        std::uint8_t* sections = optional + optionalSize;
        for (std::uint32_t i = 0; i < 2; ++i) {
            WriteU32(sections + 40 * i + 16, kSectionSize);
            WriteU32(sections + 40 * i + 20, kHeaders + kSectionSize * i);
        }
        return image;
    }

    // Appends a certificate table of `size` bytes (8-aligned, as signing
    // pads it) and points the data directory at it.
    static void Sign(std::vector<std::uint8_t>& image, std::size_t size, std::uint8_t fill) {
        while (image.size() % 8 != 0) image.push_back(0);
        PeLayout layout;
        ReadPeLayout(image.data(), image.size(), layout);
        WriteU32(&image[layout.certificateEntry], static_cast<std::uint32_t>(image.size()));
        WriteU32(&image[layout.certificateEntry + 4], static_cast<std::uint32_t>(size));
        image.insert(image.end(), size, fill);
    }
};
