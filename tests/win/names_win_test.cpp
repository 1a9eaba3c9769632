// Existence tests and folder creation on real Windows folders.
#include "cmfunit/names.h"

#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/win/tempfolder.h"

namespace {

void MakeFile(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    CloseHandle(h);
}

TEST(Names, FileAndFolderExistence) {
    TempFolder temp;
    const std::string file = temp.PathOf("a.txt");
    MakeFile(file);
    const std::string hidden = temp.PathOf("h.txt");
    MakeFile(hidden);
    SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);

    const struct {
        std::string path;
        bool file;
        bool folder;
    } cases[] = {
        {file, true, false},
        {hidden, true, false},
        {temp.path(), false, true},
        {temp.path() + "\\", false, true},
        {temp.PathOf("missing.txt"), false, false},
        {temp.PathOf("*.txt"), false, false},  // a pattern is no file name
        {temp.PathOf("a.tx?"), false, false},
        {temp.PathOf("COM1"), false, false},
        {temp.PathOf("lpt2"), false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RealFileExists(c.path), c.file) << c.path;
        EXPECT_EQ(FolderExists(c.path), c.folder) << c.path;
    }
    SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Names, ForceFolderCreatesEveryMissingLevel) {
    TempFolder temp;
    const std::string deep = temp.PathOf("a\\b\\c");
    EXPECT_TRUE(ForceFolder(deep));
    EXPECT_TRUE(FolderExists(temp.PathOf("a")));
    EXPECT_TRUE(FolderExists(temp.PathOf("a\\b")));
    EXPECT_TRUE(FolderExists(deep));
    EXPECT_TRUE(ForceFolder(deep));  // already there

    EXPECT_TRUE(ForceFolder(temp.PathOf("x\\y\\")));  // trailing backslash
    EXPECT_TRUE(FolderExists(temp.PathOf("x\\y")));

    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
    const std::string drive(windows, 2);  // "C:"
    EXPECT_TRUE(ForceFolder(drive));
    EXPECT_TRUE(ForceFolder(drive + "\\"));

    EXPECT_FALSE(ForceFolder(""));
}

TEST(Names, ForceFolderFailsWhenAFileIsInTheWay) {
    TempFolder temp;
    MakeFile(temp.PathOf("a"));
    EXPECT_FALSE(ForceFolder(temp.PathOf("a\\b")));
    EXPECT_FALSE(ForceFolder(temp.PathOf("a\\b\\c")));
    EXPECT_FALSE(FolderExists(temp.PathOf("a")));

    MakeFile(temp.PathOf("f"));
    EXPECT_FALSE(ForceFolder(temp.PathOf("f")));

    // Levels made before the failing one stay.
    EXPECT_FALSE(ForceFolder(temp.PathOf("q\\r\\bad*name")));
    EXPECT_TRUE(FolderExists(temp.PathOf("q\\r")));
}

}  // namespace
