// The extension record: what this builder stores in an installer beyond the
// settings record's own fields. It lives in the record's 780 reserved bytes
// at its end (Reserved5), which the format leaves to the writer, so every
// reader of the format still reads our installers. It begins with a tag and
// a version; an installer without the tag (another builder writes zeros
// there) has no extension and is installed exactly as before.
//
// Every field is optional and zero when not given, so a field added later
// reads as "not given" in installers made before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "payload/settings.h"
#include "payload/shorttext.h"

inline constexpr char kExtensionTag[4] = {'O', 'r', 'v', 'X'};
inline constexpr std::uint8_t kExtensionVersion = 1;

#pragma pack(push, 1)
struct TInstallExtension {
    char Tag[4];           // kExtensionTag
    std::uint8_t Version;  // kExtensionVersion
    TShortText<128> Publisher;
    TShortText<256> Url;  // the product's web page
    std::uint8_t Free[391];
};
#pragma pack(pop)

static_assert(sizeof(TInstallExtension) == sizeof(TInstallSettings::Reserved5));
static_assert(offsetof(TInstallExtension, Tag) == 0);
static_assert(offsetof(TInstallExtension, Version) == 4);
static_assert(offsetof(TInstallExtension, Publisher) == 5);
static_assert(offsetof(TInstallExtension, Url) == 133);
static_assert(offsetof(TInstallExtension, Free) == 389);

// The extension of `settings`, or null when it carries none: no tag, or a
// version this program does not know.
inline const TInstallExtension* FindExtension(const TInstallSettings& settings) {
    const auto* extension = reinterpret_cast<const TInstallExtension*>(settings.Reserved5);
    if (std::memcmp(extension->Tag, kExtensionTag, sizeof kExtensionTag) != 0) return nullptr;
    if (extension->Version != kExtensionVersion) return nullptr;
    return extension;
}

// Clears the reserved bytes of `settings` and gives them an extension with
// its tag and version, for the builder to fill.
inline TInstallExtension& MakeExtension(TInstallSettings& settings) {
    std::memset(settings.Reserved5, 0, sizeof settings.Reserved5);
    auto* extension = reinterpret_cast<TInstallExtension*>(settings.Reserved5);
    std::memcpy(extension->Tag, kExtensionTag, sizeof kExtensionTag);
    extension->Version = kExtensionVersion;
    return *extension;
}
