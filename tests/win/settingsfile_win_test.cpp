// The settings record and licence read from a real installer-shaped file, on
// both the 64-bit and the 32-bit file calls.
#include "payload/settingsfile.h"

#include <cstring>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/common/tempfolder.h"

namespace {

// Builds the file in memory as 128 filler bytes, the licence and then the raw settings record, and
// expects LoadInstallSettings to return the record and licence through both sets of file calls.
TEST(SettingsFileWin, LoadsRecordAndLicenceOnEitherFilePath) {
    TempFolder temp("settings");
    const std::string path = temp / "setup.exe";

    TInstallSettings s;
    // Clears padding bytes as well as fields, so the memcmp below compares defined bytes
    // throughout.
    std::memset(&s, 0, sizeof s);
    s.Marker.Set(kInstallMarker);
    s.ArchiveOffset = 64;
    s.ArchiveEnd = 128;
    s.HasLicence = 1;
    s.ProductName.Set("Sample");
    // The explicit length of 19 keeps the embedded NUL and "junk"; the loaded text must end at
    // that NUL, after 14 characters.
    const std::string licence("Line 1\r\nLine 2\0junk", 19);
    // The filler's size equals ArchiveEnd, so the licence starts exactly where the archive ends.
    std::string image(128, 'I');
    image += licence;
    image.append(reinterpret_cast<const char*>(&s), sizeof s);

    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(h, image.data(), static_cast<DWORD>(image.size()), &put, nullptr);
    CloseHandle(h);

    for (const bool narrow : {false, true}) {
        if (narrow) BindLargeFileCallsTo(nullptr, nullptr);
        TInstallSettings loaded;
        std::string text;
        ASSERT_EQ(LoadInstallSettings(path, loaded, text), SettingsOutcome::Loaded) << narrow;
        EXPECT_EQ(std::memcmp(&loaded, &s, sizeof s), 0) << narrow;
        EXPECT_EQ(text, "Line 1\r\nLine 2") << narrow;

        // The file was closed again: nobody else holds it open.
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << narrow;
        CloseHandle(h);
    }
    // The binding outlives the loop, so it is put back for whatever runs next.
    BindLargeFileCalls();

    TInstallSettings loaded;
    std::string text;
    EXPECT_EQ(LoadInstallSettings(temp / "missing.exe", loaded, text), SettingsOutcome::CannotOpen);
}

}  // namespace
