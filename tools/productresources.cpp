/*
 * Puts a product's version data and icon into a program image held in memory. The work is done on
 * a flat list of resources: ReadResources fills it, old version and icon entries are erased, their
 * replacements are appended, and WriteResources turns the list back into a tree. The order of the
 * list does not matter, since it is sorted when laid out. What survives of the old entries, a
 * language and the icon group's name, is copied before they are erased.
 */
#include "tools/productresources.h"

#include <algorithm>
#include <set>

#include "payload/peimage.h"
#include "tools/failure.h"
#include "tools/resourcewriter.h"
#include "tools/versioninfo.h"

namespace {

// A resource of the numbered type `type`.
bool HasType(const Resource& r, std::uint16_t type) {
    // A type with text is a name, so its id must not be compared.
    return r.type.text.empty() && r.type.id == type;
}

// Built field by field: GCC 12 at -O3 takes the nested braces of the
// aggregate for an uninitialised string.
Resource MakeResource(std::uint16_t type, ResourceName name, std::uint16_t language,
                      std::vector<std::uint8_t> data) {
    Resource r;
    r.type.id = type;
    r.name = std::move(name);
    r.language = language;
    r.data = std::move(data);
    return r;
}

ResourceName Numbered(std::uint16_t id) {
    ResourceName name;
    name.id = id;
    return name;
}

constexpr std::size_t kGroupHeaderSize = 6;
constexpr std::size_t kGroupEntrySize = 14;

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The icon numbers a group resource lists.
std::set<std::uint16_t> IconsOfGroup(const std::vector<std::uint8_t>& group) {
    std::set<std::uint16_t> ids;
    if (group.size() < kGroupHeaderSize) return ids;
    // The count is the third 16-bit field of the header; the icon's number is the last field of
    // each entry, at byte 12.
    const std::size_t count = ReadU16(group.data() + 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kGroupHeaderSize + kGroupEntrySize * i;
        // A group cut short gives the icons of its whole entries: with a count of 3 but 34 bytes,
        // entries end at 20 and 34, and the third, ending at 48, is left out.
        if (entry + kGroupEntrySize > group.size()) break;
        ids.insert(ReadU16(group.data() + entry + 12));
    }
    return ids;
}

// Replaces the program's icon group (the first, which Windows shows for the
// file) and its icons with `images`, keeping the group's name and language.
void ReplaceIcon(const std::vector<IconImage>& images, std::vector<Resource>& resources) {
    // Used when the program has no icon group: number 1, U.S. English.
    ResourceName groupName{1, {}};
    std::uint16_t language = kVersionLanguage;
    const Resource* first = nullptr;
    // Lowest in the tree's order, so a named group comes before any numbered one. On equal names
    // the strict comparison keeps the one met first.
    for (const Resource& r : resources) {
        if (r.type.id == kResourceIconGroup && r.type.text.empty() &&
            (first == nullptr || r.name < first->name))
            first = &r;
    }
    if (first != nullptr) {
        groupName = first->name;
        language = first->language;
        const std::set<std::uint16_t> old = IconsOfGroup(first->data);
        // The program's icons go with its group, unless another group lists them too.
        std::set<std::uint16_t> kept;
        for (const Resource& r : resources) {
            if (&r != first && HasType(r, kResourceIconGroup)) {
                for (std::uint16_t id : IconsOfGroup(r.data)) kept.insert(id);
            }
        }
        const ResourceName name = groupName;
        // Erasing moves the elements, so `first` must not be used from here on. Groups with the
        // chosen name go in every language.
        std::erase_if(resources, [&](const Resource& r) {
            if (HasType(r, kResourceIconGroup)) return r.name == name;
            return HasType(r, kResourceIcon) && r.name.text.empty() && old.count(r.name.id) != 0 &&
                   kept.count(r.name.id) == 0;
        });
    }
    // Collected after the erasure, so that the numbers of the removed icons can be used again.
    std::set<std::uint16_t> taken;
    for (const Resource& r : resources) {
        if (HasType(r, kResourceIcon) && r.name.text.empty()) taken.insert(r.name.id);
    }
    std::vector<std::uint8_t> group;
    PutU16(group, 0);
    PutU16(group, 1);
    PutU16(group, static_cast<std::uint16_t>(images.size()));
    // Each image gets the lowest free number: with 1 and 4 taken, three images become 2, 3 and 5.
    std::uint16_t id = 1;
    for (const IconImage& image : images) {
        while (taken.count(id) != 0) ++id;
        taken.insert(id);
        // The fields must add up to kGroupEntrySize: four single bytes, planes and bit count, a
        // 32-bit size written as two halves, low one first, and the icon's number.
        group.insert(group.end(), {image.width, image.height, image.colorCount, 0});
        PutU16(group, image.planes);
        PutU16(group, image.bitCount);
        const auto size = static_cast<std::uint32_t>(image.data.size());
        PutU16(group, static_cast<std::uint16_t>(size));
        PutU16(group, static_cast<std::uint16_t>(size >> 16));
        PutU16(group, id);
        resources.push_back(MakeResource(kResourceIcon, Numbered(id), language, image.data));
    }
    resources.push_back(MakeResource(kResourceIconGroup, groupName, language, std::move(group)));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> VersionTexts(const PreparedProduct& product) {
    const ProductDescription& t = product.texts;
    std::vector<std::pair<std::string, std::string>> texts;
    if (!t.publisher.empty()) texts.emplace_back("CompanyName", t.publisher);
    texts.emplace_back("FileDescription", t.name + " Setup");
    texts.emplace_back("FileVersion", t.version);
    if (!t.copyright.empty()) texts.emplace_back("LegalCopyright", t.copyright);
    texts.emplace_back("ProductName", t.name);
    texts.emplace_back("ProductVersion", t.version);
    return texts;
}

bool WriteProductResources(const PreparedProduct& product, std::vector<std::uint8_t>& image,
                           std::string& fault) {
    PeLayout layout;
    if (!ReadPeLayout(image.data(), image.size(), layout))
        return Fail(fault, "it is not a Windows program image");
    // Success without a change; WriteResources would refuse a signed image with a fault.
    if (ReadCertificateTable(image.data(), layout).size != 0) return true;
    std::vector<Resource> resources;
    if (!ReadResources(image, resources, fault)) return false;

    // One version resource, in the language of the program's own.
    std::uint16_t language = kVersionLanguage;
    // The language is read before the erasure below, which invalidates `version`.
    const auto version = std::find_if(resources.begin(), resources.end(), [](const Resource& r) {
        return HasType(r, kResourceVersion);
    });
    if (version != resources.end()) language = version->language;
    std::erase_if(resources, [](const Resource& r) { return HasType(r, kResourceVersion); });
    resources.push_back(
        MakeResource(kResourceVersion, Numbered(1), language,
                     MakeVersionResource(product.versionNumber, VersionTexts(product))));

    if (!product.icon.empty()) ReplaceIcon(product.icon, resources);
    // The steps above change only the list; the image itself is changed here.
    return WriteResources(image, resources, fault);
}
