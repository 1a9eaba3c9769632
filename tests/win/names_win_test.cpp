// Existence tests and folder creation on real Windows folders.
#include "cmfunit/names.h"

#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/common/tempfolder.h"

namespace {

// Creates an empty file, replacing one of that name. The handle is closed at once because share
// mode 0 would block other opens while it lived. A failed ASSERT leaves only this helper; the
// calling test goes on.
void MakeFile(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    CloseHandle(h);
}

TEST(Names, FileAndFolderExistence) {
    TempFolder temp("names");
    const std::string file = temp / "a.txt";
    MakeFile(file);
    const std::string hidden = temp / "h.txt";
    MakeFile(hidden);
    // Being hidden or read-only must not make an existing file count as missing.
    SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);

    const struct {
        std::string path;
        bool file;
        bool folder;
    } cases[] = {
        {file, true, false},
        {hidden, true, false},
        {temp.Path(), false, true},
        {temp.Path() + "\\", false, true},
        {temp / "missing.txt", false, false},
        {temp / "*.txt", false, false},  // a pattern is no file name
        {temp / "a.tx?", false, false},
        {temp / "COM1", false, false},
        {temp / "lpt2", false, false},
        {"", false, false},
    };
    // Each path is put to both functions, so a folder must not pass as a file, nor a file as a
    // folder.
    for (const auto& c : cases) {
        EXPECT_EQ(RealFileExists(c.path), c.file) << c.path;
        EXPECT_EQ(FolderExists(c.path), c.folder) << c.path;
    }
    // Windows refuses to delete a read-only file, so the attributes are reset before the temporary
    // folder goes out of scope.
    SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Names, ForceFolderCreatesEveryMissingLevel) {
    TempFolder temp("names");
    const std::string deep = temp / "a\\b\\c";
    EXPECT_TRUE(ForceFolder(deep));
    EXPECT_TRUE(FolderExists(temp / "a"));
    EXPECT_TRUE(FolderExists(temp / "a\\b"));
    EXPECT_TRUE(FolderExists(deep));
    EXPECT_TRUE(ForceFolder(deep));  // already there

    EXPECT_TRUE(ForceFolder(temp / "x\\y\\"));  // trailing backslash
    EXPECT_TRUE(FolderExists(temp / "x\\y"));

    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
    const std::string drive(windows, 2);  // "C:"
    // The drive exists already, so there is nothing to create and both spellings must report
    // success.
    EXPECT_TRUE(ForceFolder(drive));
    EXPECT_TRUE(ForceFolder(drive + "\\"));

    EXPECT_FALSE(ForceFolder(""));
}

TEST(Names, ForceFolderFailsWhenAFileIsInTheWay) {
    TempFolder temp("names");
    MakeFile(temp / "a");
    EXPECT_FALSE(ForceFolder(temp / "a\\b"));
    EXPECT_FALSE(ForceFolder(temp / "a\\b\\c"));
    // The file is still in place and was not replaced by a folder.
    EXPECT_FALSE(FolderExists(temp / "a"));

    MakeFile(temp / "f");
    // Success means that a folder has the name, so a file with exactly that name is a failure.
    EXPECT_FALSE(ForceFolder(temp / "f"));

    // Levels made before the failing one stay.
    EXPECT_FALSE(ForceFolder(temp / "q\\r\\bad*name"));
    // The asterisk is not allowed in a name, so only the last level fails; q and q\r are not
    // rolled back.
    EXPECT_TRUE(FolderExists(temp / "q\\r"));
}

}  // namespace
