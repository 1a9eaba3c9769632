// A program image's resources (icons, version, manifest, ...): read as one
// list from the image's resource tree, and written back as a new tree in a
// section of its own, appended as the image's last section. The old tree's
// bytes stay where they were, unused; every other byte of the image keeps
// its place, so the headers need only the new section, the resource entry of
// the data directory, SizeOfImage and the checksum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A type or name in the tree: a number, or (when `text` is not empty) a name.
struct ResourceName {
    std::uint16_t id = 0;
    std::u16string text;
    bool operator==(const ResourceName&) const = default;
};

// Windows finds entries by binary search: names first, in code-unit order,
// then numbers, ascending.
bool operator<(const ResourceName& a, const ResourceName& b);

inline constexpr std::uint16_t kResourceIcon = 3;
inline constexpr std::uint16_t kResourceIconGroup = 14;
inline constexpr std::uint16_t kResourceVersion = 16;
inline constexpr std::uint16_t kResourceManifest = 24;

struct Resource {
    ResourceName type;
    ResourceName name;
    std::uint16_t language = 0;
    std::uint32_t codePage = 0;
    std::vector<std::uint8_t> data;
};

// Every resource of `image`, in tree order; none when it has no resource
// tree. False, with `fault` saying what is wrong, when the image is not a
// program image or its tree is damaged.
bool ReadResources(const std::vector<std::uint8_t>& image, std::vector<Resource>& resources,
                   std::string& fault);

// The bytes of a resource section holding `resources` (in any order; two
// with the same type, name and language are a fault of the caller), for a
// section that will be mapped at `sectionRva`.
std::vector<std::uint8_t> LayOutResourceSection(std::vector<Resource> resources,
                                                std::uint32_t sectionRva);

// Gives `image` the resource tree `resources`, in a new last section, and a
// correct checksum. False, with `fault`, when the image is not a program
// image, is signed (its signature would break), or has no room for another
// section header; the image is then unchanged.
bool WriteResources(std::vector<std::uint8_t>& image, const std::vector<Resource>& resources,
                    std::string& fault);
