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

#include "payload/productid.h"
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

    // Password protection: how a password is checked before anything is
    // extracted (0: no check stored), a random salt and the check value.
    std::uint8_t PasswordCheckKind;
    std::uint8_t PasswordSalt[16];
    std::uint8_t PasswordCheck[32];

    // Integrity: which checksum (0: none stored) and its value, over every
    // byte of the installer but those that signing changes afterwards.
    std::uint8_t ChecksumKind;
    std::uint8_t Checksum[32];

    // Signing: the bare program's own certificate table (position, size)
    // and PE checksum as it was before the installer was built on it, so
    // the uninstaller copy can be given them back (all zero: unsigned).
    std::int32_t ProgramCertificateOffset;
    std::int32_t ProgramCertificateSize;
    std::uint32_t ProgramCheckSum;

    // The Windows the product is built for (0: 32-bit x86, the default;
    // kArchitectureX64: it is installed in the 64-bit places).
    std::uint8_t Architecture;

    // For whom the product is installed (0: the whole machine, the default;
    // kScopeUser: the current user alone; kScopeEither: as chosen at the
    // install).
    std::uint8_t Scope;

    // How every text of the installer is written: its settings, its file
    // and folder names, its licence (0: code page 1252, as this builder
    // wrote them before; kTextsUtf8: UTF-8).
    std::uint8_t TextEncoding;

    // The product's identity (payload/productid.h); empty: the default, made
    // from the publisher and the product's name.
    TShortText<64> Id;

    // Which of the program's own shortcuts are left out (kNo... bits; 0:
    // all of them), and whether the wizard offers the desktop one
    // (kOfferDesktopShortcut).
    std::uint8_t Shortcuts;

    // How the files are stored (0: blocks, packed or stored, as every
    // builder writes them; kCompressionLzma: solid LZMA streams, see
    // solidarchive.h). A solid archive's directory is a stream of its own
    // at DirectoryOffset (from the archive start), DirectorySize bytes
    // decoded, with LZMA properties DirectoryProperties and a dictionary of
    // its size; the footer then counts no entries.
    std::uint8_t Compression;
    std::uint8_t DirectoryProperties;
    std::int64_t DirectoryOffset;
    std::uint32_t DirectorySize;

    std::uint8_t Free[215];
};
#pragma pack(pop)

static_assert(sizeof(TInstallExtension) == sizeof(TInstallSettings::Reserved5));
static_assert(offsetof(TInstallExtension, Tag) == 0);
static_assert(offsetof(TInstallExtension, Version) == 4);
static_assert(offsetof(TInstallExtension, Publisher) == 5);
static_assert(offsetof(TInstallExtension, Url) == 133);
static_assert(offsetof(TInstallExtension, PasswordCheckKind) == 389);
static_assert(offsetof(TInstallExtension, PasswordSalt) == 390);
static_assert(offsetof(TInstallExtension, PasswordCheck) == 406);
static_assert(offsetof(TInstallExtension, ChecksumKind) == 438);
static_assert(offsetof(TInstallExtension, Checksum) == 439);
static_assert(offsetof(TInstallExtension, ProgramCertificateOffset) == 471);
static_assert(offsetof(TInstallExtension, ProgramCertificateSize) == 475);
static_assert(offsetof(TInstallExtension, ProgramCheckSum) == 479);
static_assert(offsetof(TInstallExtension, Architecture) == 483);
static_assert(offsetof(TInstallExtension, Scope) == 484);
static_assert(offsetof(TInstallExtension, TextEncoding) == 485);
static_assert(offsetof(TInstallExtension, Id) == 486);
static_assert(offsetof(TInstallExtension, Shortcuts) == 550);
static_assert(offsetof(TInstallExtension, Compression) == 551);
static_assert(offsetof(TInstallExtension, DirectoryProperties) == 552);
static_assert(offsetof(TInstallExtension, DirectoryOffset) == 553);
static_assert(offsetof(TInstallExtension, DirectorySize) == 561);
static_assert(offsetof(TInstallExtension, Free) == 565);

// What the reserved bytes of a record hold. Another builder leaves them all
// zero; this builder writes its extension there, always with a checksum.
// Anything else is damage, never "another builder's installer": a few bytes
// changed must not switch the integrity check off.
enum class ExtensionState {
    None,     // all zero: another builder's installer
    Present,  // our tag and version, and kinds, architecture and scope we know
    Damaged,  // not all zero without our tag; or a version or kind this program does not know
};

inline constexpr std::uint8_t kChecksumCrc32 = 1;        // ChecksumKind: CRC-32, see integrity.h
inline constexpr std::uint8_t kPasswordCheckSalted = 1;  // PasswordCheckKind, see password.h
inline constexpr std::uint8_t kArchitectureX64 = 1;      // Architecture
inline constexpr std::uint8_t kScopeUser = 1;            // Scope
inline constexpr std::uint8_t kScopeEither = 2;          // Scope
inline constexpr std::uint8_t kTextsUtf8 = 1;            // TextEncoding
// Shortcuts: the desktop one, the one at the top of the Start menu, the main
// program's in the product's Start-menu folder, the uninstall one; and the
// wizard's "Create a desktop shortcut" box.
inline constexpr std::uint8_t kNoDesktopShortcut = 1;
inline constexpr std::uint8_t kNoStartMenuShortcut = 2;
inline constexpr std::uint8_t kNoMainShortcut = 4;
inline constexpr std::uint8_t kNoUninstallShortcut = 8;
inline constexpr std::uint8_t kOfferDesktopShortcut = 16;
inline constexpr std::uint8_t kShortcutBits = 31;
inline constexpr std::uint8_t kCompressionLzma = 1;  // Compression

inline ExtensionState ReadExtensionState(const TInstallSettings& settings) {
    const auto* extension = reinterpret_cast<const TInstallExtension*>(settings.Reserved5);
    if (std::memcmp(extension->Tag, kExtensionTag, sizeof kExtensionTag) != 0) {
        for (const std::uint8_t reserved : settings.Reserved5)
            if (reserved != 0) return ExtensionState::Damaged;
        return ExtensionState::None;
    }
    if (extension->Version != kExtensionVersion || extension->ChecksumKind != kChecksumCrc32 ||
        extension->PasswordCheckKind > kPasswordCheckSalted ||
        extension->Architecture > kArchitectureX64 || extension->Scope > kScopeEither ||
        extension->TextEncoding > kTextsUtf8 || (extension->Shortcuts & ~kShortcutBits) != 0 ||
        (!extension->Id.Empty() && !IsProductId(extension->Id.View())) ||
        extension->Compression > kCompressionLzma)
        return ExtensionState::Damaged;
    return ExtensionState::Present;
}

// The extension of `settings`, or null when it carries none or a damaged one.
inline const TInstallExtension* FindExtension(const TInstallSettings& settings) {
    if (ReadExtensionState(settings) != ExtensionState::Present) return nullptr;
    return reinterpret_cast<const TInstallExtension*>(settings.Reserved5);
}

// Whether the product is installed in the 64-bit places of 64-bit Windows.
inline bool IsX64Product(const TInstallSettings& settings) {
    const TInstallExtension* extension = FindExtension(settings);
    return extension != nullptr && extension->Architecture == kArchitectureX64;
}

// For whom the product may be installed: 0 (the machine), kScopeUser or
// kScopeEither.
inline std::uint8_t ProductScope(const TInstallSettings& settings) {
    const TInstallExtension* extension = FindExtension(settings);
    return extension != nullptr ? extension->Scope : 0;
}

// How the installer's texts are written: TextEncoding of its extension. One
// without an extension is another builder's, written in the code page of the
// Windows it was made for.
enum class TextForm { SystemCodePage, Cp1252, Utf8 };

inline TextForm InstallerTextForm(const TInstallSettings& settings) {
    const TInstallExtension* extension = FindExtension(settings);
    if (extension == nullptr) return TextForm::SystemCodePage;
    return extension->TextEncoding == kTextsUtf8 ? TextForm::Utf8 : TextForm::Cp1252;
}

// Which of the program's own shortcuts the product leaves out, and whether
// the wizard offers the desktop one: kNo... and kOfferDesktopShortcut bits.
inline std::uint8_t ProductShortcuts(const TInstallSettings& settings) {
    const TInstallExtension* extension = FindExtension(settings);
    return extension != nullptr ? extension->Shortcuts : 0;
}

// Whether the archive's files are solid LZMA streams.
inline bool IsSolidArchive(const TInstallSettings& settings) {
    const TInstallExtension* extension = FindExtension(settings);
    return extension != nullptr && extension->Compression == kCompressionLzma;
}

// The scope as the product file and the inspector name it.
inline const char* ScopeName(std::uint8_t scope) {
    return scope == kScopeUser ? "user" : scope == kScopeEither ? "either" : "machine";
}

// The builder's view while it fills the extension in: ours by tag and
// version, whatever its kinds say yet; null otherwise.
inline TInstallExtension* TaggedExtension(TInstallSettings& settings) {
    auto* extension = reinterpret_cast<TInstallExtension*>(settings.Reserved5);
    if (std::memcmp(extension->Tag, kExtensionTag, sizeof kExtensionTag) != 0 ||
        extension->Version != kExtensionVersion)
        return nullptr;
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
