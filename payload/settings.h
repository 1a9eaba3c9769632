// The settings record that fills the last 7796 bytes of every installer file,
// exactly as stored. Shared by the program, the builder and the inspector.
//
// Installer file of S bytes:
//   [0, ArchiveOffset)               the bare program image (the uninstaller copy)
//   [ArchiveOffset, ArchiveEnd)      the KVZ archive
//   [ArchiveEnd, S - 7796)           the licence text (may be empty)
//   [S - 7796, S)                    this record
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload/shorttext.h"

inline constexpr char kInstallMarker[] = "Install Files Present";
inline constexpr std::size_t kInstallMarkerLength = 21;
inline constexpr int kServiceSlots = 5;
inline constexpr int kShortcutSlots = 6;

#pragma pack(push, 1)
struct TInstallSettings {
    TShortText<24> Marker;
    std::int32_t Reserved1;           // the builder stores 1
    std::int32_t ArchiveOffset;       // length of the program image
    TShortText<256> StartMenuFolder;  // "\Maker\Product", below the programs folder
    TShortText<256> MainExeName;      // also the App Paths key name
    TShortText<64> Version;
    std::uint8_t Reserved2;
    std::uint8_t Reserved3;
    TShortText<256> ProductName;
    std::uint8_t Reserved4;
    TShortText<256> DefaultFolder;  // "\Maker\Product", below the base folder
    TShortText<256> AppDataFolder;
    TShortText<256> ServiceFiles[kServiceSlots];
    TShortText<256> ServiceNames[kServiceSlots];
    TShortText<256> ShortcutTargets[kShortcutSlots];
    TShortText<256> ShortcutCaptions[kShortcutSlots];
    std::uint8_t HasLicence;  // flag: any non-zero value is true
    std::int32_t ArchiveEnd;  // first byte of the licence text
    std::uint8_t Reserved5[780];
};
#pragma pack(pop)

inline constexpr std::size_t kSettingsSize = 7796;

static_assert(sizeof(TInstallSettings) == kSettingsSize);
static_assert(offsetof(TInstallSettings, Marker) == 0x0000);
static_assert(offsetof(TInstallSettings, Reserved1) == 0x0018);
static_assert(offsetof(TInstallSettings, ArchiveOffset) == 0x001C);
static_assert(offsetof(TInstallSettings, StartMenuFolder) == 0x0020);
static_assert(offsetof(TInstallSettings, MainExeName) == 0x0120);
static_assert(offsetof(TInstallSettings, Version) == 0x0220);
static_assert(offsetof(TInstallSettings, Reserved2) == 0x0260);
static_assert(offsetof(TInstallSettings, Reserved3) == 0x0261);
static_assert(offsetof(TInstallSettings, ProductName) == 0x0262);
static_assert(offsetof(TInstallSettings, Reserved4) == 0x0362);
static_assert(offsetof(TInstallSettings, DefaultFolder) == 0x0363);
static_assert(offsetof(TInstallSettings, AppDataFolder) == 0x0463);
static_assert(offsetof(TInstallSettings, ServiceFiles) == 0x0563);
static_assert(offsetof(TInstallSettings, ServiceNames) == 0x0A63);
static_assert(offsetof(TInstallSettings, ShortcutTargets) == 0x0F63);
static_assert(offsetof(TInstallSettings, ShortcutCaptions) == 0x1563);
static_assert(offsetof(TInstallSettings, HasLicence) == 0x1B63);
static_assert(offsetof(TInstallSettings, ArchiveEnd) == 0x1B64);
static_assert(offsetof(TInstallSettings, Reserved5) == 0x1B68);
