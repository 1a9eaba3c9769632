/*
 * Splits an icon file into its images and refuses it at the first fault. ReadIconFile loads the
 * bytes, ParseIconFile walks the directory and copies out each image, and CheckBitmap compares a
 * bitmap's header and length with its directory entry. The inner functions describe the fault
 * alone, and ReadIconFile puts the file's path in front. After a failure in an image, those
 * accepted before it stay in the list.
 */
#include "tools/icofile.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "payload/peimage.h"
#include "tools/failure.h"

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint32_t kBitmapHeaderSize = 40;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The directory keeps a size in one byte, so 256 is stored as 0.
std::uint32_t Pixels(std::uint8_t stored) { return stored == 0 ? 256 : stored; }

// A bitmap image: its header agrees with the directory entry and its colour
// bits and mask are all there.
bool CheckBitmap(IconImage& image, const std::string& which, std::string& fault) {
    const std::uint8_t* p = image.data.data();
    // The first field is the header's own size. The length is tested first, so that the fixed
    // fields read below lie inside the image.
    if (image.data.size() < kBitmapHeaderSize || ReadU32(p) < kBitmapHeaderSize ||
        ReadU32(p) > image.data.size()) {
        return Fail(fault, which + " is neither a bitmap nor a PNG");
    }
    const auto width = static_cast<std::int32_t>(ReadU32(p + 4));
    // Read as signed, so a top-down bitmap, whose height is negative, fails the comparison below.
    const auto height = static_cast<std::int32_t>(ReadU32(p + 8));
    const std::uint16_t planes = ReadU16(p + 12);
    const std::uint16_t bits = ReadU16(p + 14);
    const std::uint32_t compression = ReadU32(p + 16);
    const std::uint32_t used = ReadU32(p + 32);
    // The bitmap's height counts the colour rows and the mask rows.
    if (width != static_cast<std::int32_t>(Pixels(image.width)) ||
        height != 2 * static_cast<std::int32_t>(Pixels(image.height))) {
        return Fail(fault, which + " is a " + std::to_string(width) + " x " +
                               std::to_string(height / 2) + " bitmap, but the directory says " +
                               std::to_string(Pixels(image.width)) + " x " +
                               std::to_string(Pixels(image.height)));
    }
    if (planes != 1 || compression != 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        return Fail(fault, which + " has a bitmap format icons do not use (" +
                               std::to_string(bits) + " bits a pixel)");
    }
    if (bits <= 8 && used > (1u << bits)) return Fail(fault, which + " has too many colours");
    // A colour count of 0 means a full palette up to 8 bits a pixel and none above.
    const std::uint64_t palette = 4ull * (used != 0 ? used : bits <= 8 ? 1u << bits : 0);
    // Rows are padded to whole 32-bit units. A 32 x 32 image at 4 bits has a 64-byte palette,
    // 16-byte colour rows and 4-byte mask rows, so with a 40-byte header it needs 40 + 64 + 20 *
    // 32 = 744 bytes.
    const std::uint64_t colourRow = (std::uint64_t{Pixels(image.width)} * bits + 31) / 32 * 4;
    const std::uint64_t maskRow = (std::uint64_t{Pixels(image.width)} + 31) / 32 * 4;
    const std::uint64_t needed =
        ReadU32(p) + palette + (colourRow + maskRow) * Pixels(image.height);
    if (image.data.size() < needed) {
        return Fail(fault, which + " is cut short: " + std::to_string(image.data.size()) +
                               " bytes of " + std::to_string(needed));
    }
    // The directory may leave the depth at 0; the bitmap's own value is then used.
    if (image.bitCount == 0) image.bitCount = bits;
    return true;
}

}  // namespace

bool ParseIconFile(const std::vector<std::uint8_t>& bytes, std::vector<IconImage>& images,
                   std::string& fault) {
    images.clear();
    const std::uint8_t* p = bytes.data();
    if (bytes.size() < kDirectorySize || ReadU16(p) != 0 || ReadU16(p + 2) != 1)
        return Fail(fault, "it is not an icon file");
    const std::uint16_t count = ReadU16(p + 4);
    if (count == 0) return Fail(fault, "it holds no images");
    // With three images the data can start at 6 + 16 * 3 = 54 at the earliest; a lower offset
    // would point into the directory.
    const std::size_t imagesStart = kDirectorySize + kEntrySize * count;
    if (bytes.size() < imagesStart) return Fail(fault, "its directory is cut short");
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = p + kDirectorySize + kEntrySize * i;
        const std::string which = "image " + std::to_string(i + 1);
        IconImage image;
        image.width = entry[0];
        image.height = entry[1];
        image.colorCount = entry[2];
        image.bitCount = ReadU16(entry + 6);
        const std::uint32_t length = ReadU32(entry + 8);
        const std::uint32_t offset = ReadU32(entry + 12);
        // The offset is compared with the file size before the subtraction, which therefore cannot
        // wrap below zero.
        if (length == 0 || offset < imagesStart || offset > bytes.size() ||
            bytes.size() - offset < length) {
            return Fail(fault, which + " lies outside the file");
        }
        image.data.assign(p + offset, p + offset + length);
        // A PNG is recognised by its signature alone; its size in pixels is not compared with the
        // directory.
        if (length >= sizeof kPngSignature &&
            std::memcmp(image.data.data(), kPngSignature, sizeof kPngSignature) == 0) {
            if (image.bitCount == 0) image.bitCount = 32;
        } else if (!CheckBitmap(image, which, fault)) {
            return false;
        }
        images.push_back(std::move(image));
    }
    return true;
}

bool ReadIconFile(const std::string& path, std::vector<IconImage>& images, std::string& error) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return Fail(error, "the icon file " + Quote(path) + " cannot be read");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(error, "the icon file " + Quote(path) + " cannot be read");
    std::string fault;
    if (!ParseIconFile(bytes, images, fault))
        return Fail(error, "the icon file " + Quote(path) + " is unusable: " + fault);
    return true;
}
