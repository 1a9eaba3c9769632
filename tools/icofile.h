// Icon files (.ico): a directory of images, each a device-independent bitmap
// (colours and a transparency mask) or a PNG. The builder reads one to give
// the program image the product's icon; each image becomes one icon resource.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IconImage {
    std::uint8_t width = 0;  // pixels, 0 meaning 256, as the directory stores them
    std::uint8_t height = 0;
    std::uint8_t colorCount = 0;  // palette entries, 0 for 256 or more
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;  // bits a pixel, taken from the bitmap when the file leaves it 0
    std::vector<std::uint8_t> data;  // the image as stored: a bitmap header and bits, or a PNG
};

// The images of an .ico file's bytes, in stored order. False with `fault`
// saying what is wrong (not an icon, no images, an image outside the file,
// a bitmap that does not match its directory entry or is cut short).
bool ParseIconFile(const std::vector<std::uint8_t>& bytes, std::vector<IconImage>& images,
                   std::string& fault);

// Reads and parses the icon file at `path`; the error names the file.
bool ReadIconFile(const std::string& path, std::vector<IconImage>& images, std::string& error);
