// The product's icon and version details, as Windows reads them: from an
// installer the builder made and from the uninstaller copy that a silent
// install of it leaves in the Windows folder.
#include <windows.h>
#include <imagehlp.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/registration.h"
#include "tests/common/tempfolder.h"
#include "tests/common/productplaces.h"
#include "tests/e2e/driver.h"
#include "tools/icofile.h"

namespace {

using namespace e2e;

// Two minutes, for the silent install and for the removal alike.
constexpr DWORD kRunWaitMs = 120000;

// A version text of `file`, as Explorer's properties read it.
std::string VersionText(const std::vector<BYTE>& info, const std::string& name) {
    // The block is named by language and code page in hex: 0409 is US English, 04E4 is 1252. Texts
    // therefore come back in Windows-1252, where an accented e is the single byte E9.
    void* value = nullptr;
    UINT length = 0;
    const std::string path = "\\StringFileInfo\\040904E4\\" + name;
    if (!VerQueryValueA(info.data(), path.c_str(), &value, &length) || value == nullptr)
        return "<none>";
    return std::string(static_cast<const char*>(value), length > 0 ? length - 1 : 0);
}

// Checks the texts and the fixed numeric block of one file. An ASSERT here leaves just this
// function, and the calling test goes on.
void ExpectVersion(const std::string& file) {
    SCOPED_TRACE(file);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, info.data()));
    EXPECT_EQ(VersionText(info, "ProductName"), "Orvalent Face Caf\xE9");
    EXPECT_EQ(VersionText(info, "ProductVersion"), "2.5 beta");
    EXPECT_EQ(VersionText(info, "FileVersion"), "2.5 beta");
    EXPECT_EQ(VersionText(info, "CompanyName"), "Glenthorpe Software");
    EXPECT_EQ(VersionText(info, "FileDescription"), "Orvalent Face Caf\xE9 Setup");
    EXPECT_EQ(VersionText(info, "LegalCopyright"), "Copyright \xA9 2026 Glenthorpe");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    // The high word is the major number and the low word the minor one: "2.5 beta" gives 2 and 5,
    // so 0x00020005. The word "beta" stays in the texts and adds nothing to the numbers.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020005u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020005u);
}

// Called by EnumResourceNamesA for each group; `param` carries the caller's vector. A resource
// name may be a small integer in place of a pointer, and reading that as text would crash, so 7 is
// noted as "#7". Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectGroup(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    auto* names = reinterpret_cast<std::vector<std::string>*>(param);
    names->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                          : std::string(name));
    return TRUE;
}

// The program's icon, as its windows load it, at `size` pixels.
void ExpectIconLoads(HMODULE module, int size) {
    // Loaded without LR_SHARED, so the icon belongs to this function and is destroyed at the end.
    HICON icon = static_cast<HICON>(LoadImageA(module, "MAINICON", IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO iconInfo = {};
    ASSERT_TRUE(GetIconInfo(icon, &iconInfo));
    BITMAP bitmap = {};
    // A black and white icon has no colour bitmap, so its mask is measured. That mask is twice as
    // high as the icon, which is why the width alone is compared. GetIconInfo makes new bitmaps,
    // and both have to be deleted here.
    GetObjectA(iconInfo.hbmColor ? iconInfo.hbmColor : iconInfo.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    if (iconInfo.hbmColor) DeleteObject(iconInfo.hbmColor);
    DeleteObject(iconInfo.hbmMask);
    DestroyIcon(icon);
}

// The program's icon is the product's: one group, under the name the
// program's windows load it by, and for every size in the .ico the icon
// Windows picks is that image, which loads at that size.
void ExpectIcon(const std::string& file, const std::vector<IconImage>& images) {
    SCOPED_TRACE(file);
    // Mapped as data: no code of the file runs, and its resources can still be read.
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    std::vector<std::string> groups;
    // 14 is RT_GROUP_ICON, the directory that lists the sizes; 3, used below, is RT_ICON, a single
    // image.
    EnumResourceNamesA(module, MAKEINTRESOURCEA(14), CollectGroup,
                       reinterpret_cast<LONG_PTR>(&groups));
    EXPECT_EQ(groups, std::vector<std::string>{"MAINICON"});
    HRSRC groupInfo = FindResourceA(module, "MAINICON", MAKEINTRESOURCEA(14));
    ASSERT_NE(groupInfo, nullptr);
    auto* group = static_cast<BYTE*>(LockResource(LoadResource(module, groupInfo)));
    ASSERT_NE(group, nullptr);
    // The directory starts with three WORDs: reserved, type and the number of images, which is at
    // offset 4.
    EXPECT_EQ(*reinterpret_cast<WORD*>(group + 4), images.size());
    for (const IconImage& image : images) {
        // The width is kept in one byte, which cannot hold 256, so 0 stands for it.
        const int size = image.width == 0 ? 256 : image.width;
        SCOPED_TRACE(size);
        // Windows picks the best match for the size and returns its resource id. Comparing that
        // image byte for byte with the .ico shows that the sizes are not mixed up.
        const int id = LookupIconIdFromDirectoryEx(group, TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0);
        HRSRC iconInfo = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));
        ASSERT_NE(iconInfo, nullptr);
        const DWORD length = SizeofResource(module, iconInfo);
        auto* bits = static_cast<BYTE*>(LockResource(LoadResource(module, iconInfo)));
        ASSERT_EQ(std::vector<std::uint8_t>(bits, bits + length), image.data);

        ExpectIconLoads(module, size);
    }
    // The group and image pointers lie inside the mapped file, so it is released after the last
    // use of them.
    FreeLibrary(module);
}

}  // namespace

// The bare program's own icon, whose images are stored as PNG to keep the
// image small: its windows load it at both sizes, and the shell shows it.
TEST(ProductResources, BareProgramsOwnIconLoads) {
    const std::string image = SetupImagePath();
    HMODULE module = LoadLibraryExA(image.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    for (int size : {16, 32}) {
        SCOPED_TRACE(size);
        ExpectIconLoads(module, size);
    }
    FreeLibrary(module);
    HICON large = nullptr, small = nullptr;
    // Index 0 is the first icon in the file, asked for in the large and the small size. Both
    // handles belong to the caller.
    ExtractIconExA(image.c_str(), 0, &large, &small, 1);
    EXPECT_NE(large, nullptr);
    EXPECT_NE(small, nullptr);
    if (large != nullptr) DestroyIcon(large);
    if (small != nullptr) DestroyIcon(small);
}

TEST(ProductResources, InstallerAndUninstallerShowTheProductsIconAndVersion) {
    const TempFolder temp("face");
    const std::string product = temp / "product";
    ASSERT_TRUE(CreateDirectoryA(product.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((product + "\\files").c_str(), nullptr));
    ASSERT_TRUE(
        CopyFileA(DemoProgramPath().c_str(), (product + "\\files\\orvface.exe").c_str(), FALSE));
    ProductDescription d;
    d.name = "Orvalent Face Caf\xC3\xA9";  // UTF-8, as in a product file
    d.version = "2.5 beta";
    d.publisher = "Glenthorpe Software";
    d.copyright = "Copyright \xC2\xA9 2026 Glenthorpe";
    d.mainExe = "orvface.exe";
    d.defaultFolder = "\\Glenthorpe E2E\\Face";
    d.filesFolder = product + "\\files";
    d.iconPath = SAMPLE_ICON_PATH;
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(ReadIconFile(d.iconPath, images, error)) << error;
    ASSERT_EQ(images.size(), 3u);

    const std::string exe = temp / "setup.exe";
    ASSERT_TRUE(BuildInstaller(d, SetupImagePath(), exe, {}, error)) << error;
    ExpectVersion(exe);
    ExpectIcon(exe, images);

    SetupProcess setup;
    ASSERT_TRUE(setup.Start(exe, "/S"));
    DWORD code = 0;
    ASSERT_TRUE(setup.WaitForExit(kRunWaitMs, &code));
    EXPECT_EQ(code, 0u);
    const std::string uninstaller = UninstallerOf(d);
    ExpectVersion(uninstaller);
    ExpectIcon(uninstaller, images);
    // A sound image: its header's checksum is the one Windows computes.
    DWORD header = 0, computed = 0;
    ASSERT_EQ(MapFileAndCheckSumA(uninstaller.c_str(), &header, &computed), CHECKSUM_SUCCESS);
    EXPECT_EQ(header, computed);

    const std::string command = ReadMachineValue(ProductEntryKey(d), kQuietUninstallStringValue);
    ASSERT_FALSE(command.empty());
    SetupProcess removal;
    ASSERT_TRUE(removal.StartCommandLine(command));
    ASSERT_TRUE(removal.WaitForExit(kRunWaitMs, &code));
    EXPECT_EQ(code, 0u);
}
