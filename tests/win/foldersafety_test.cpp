// Which registered folders the uninstaller may delete whole.
#include "app/foldersafety.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cmfunit/folders.h"
#include "cmfunit/text.h"

namespace {

// A machine laid out the usual way.
const std::vector<std::string> kGuarded = {
    "C:\\Windows",
    "C:\\Windows\\system32",
    "C:\\Program Files",
    "C:\\Program Files (x86)",
    "C:\\Users\\ann",
    "C:\\Users\\ann\\Desktop",
    "C:\\Users\\ann\\Documents",
    "C:\\Users\\ann\\AppData\\Roaming",
    "C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
    "C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
    "\\\\fileserver\\home\\ann",
};

// One table row: the text under test and the answer expected. In the Start Menu test, path holds
// just the Startpath that is appended to the Programs folder, not a whole path.
struct FolderCase {
    const char* path;
    bool deletable;
};

TEST(FolderSafety, RefusesRootsSystemFoldersTheirAncestorsAndUnclearPaths) {
    // Several accepted rows are near misses of refused ones. C:\Windows2 shares its first ten
    // characters with the guarded C:\Windows, so a plain prefix comparison would wrongly refuse
    // it; names must be compared component by component. The rule also runs one way: C:\Users is
    // refused because guarded folders lie below it, while C:\Windows\system32\Product is accepted
    // although it lies below one.
    const FolderCase cases[] = {
        // nothing, or not anchored to a drive or share
        {"", false},
        {"Product", false},
        {"Glenthorpe\\Product", false},
        {"\\Glenthorpe\\Product", false},
        {"C:Product", false},
        {"C:", false},
        // roots
        {"C:\\", false},
        {"c:/", false},
        {"C:\\\\", false},
        {"\\\\server", false},
        {"\\\\server\\share", false},
        {"\\\\server\\share\\", false},
        {"//server/share", false},
        // system folders, however they are spelled
        {"C:\\Windows", false},
        {"c:\\WINDOWS\\", false},
        {"C:\\Windows\\\\", false},
        {"C:/Windows/System32", false},
        {"C:\\Windows.", false},
        {"C:\\Windows .", false},
        {"C:\\Program Files", false},
        {"C:\\Program Files (x86)\\", false},
        {"C:\\Users\\ann\\Desktop", false},
        {"C:\\Users\\ann\\Documents", false},
        {"C:\\Users\\ann\\AppData\\Roaming", false},
        {"C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs", false},
        {"\\\\fileserver\\home\\ann", false},
        // ancestors of system folders
        {"C:\\Users", false},
        {"C:\\Users\\ann", false},
        {"C:\\Users\\ann\\AppData", false},
        {"\\\\fileserver\\home\\", false},
        // names that walk the tree, wildcards, streams, device paths
        {"C:\\Program Files\\Glenthorpe\\..", false},
        {"C:\\Program Files\\Glenthorpe\\..\\..\\Windows", false},
        {"C:\\Program Files\\.\\Glenthorpe", false},
        {"C:\\Program Files\\Glenthorpe\\...", false},
        {"C:\\Program Files\\*", false},
        {"C:\\Program Files\\Glenthorpe\\Pro?uct", false},
        {"C:\\Program Files\\Glenthorpe:stream", false},
        {"C:\\Program Files\\Glen|thorpe", false},
        {"\\\\?\\C:\\Program Files\\Glenthorpe\\Product", false},
        {"\\\\.\\C:\\Program Files\\Glenthorpe\\Product", false},
        // a product's own folder
        {"C:\\Program Files\\Glenthorpe\\Product", true},
        {"C:\\Program Files\\Glenthorpe\\Product\\", true},
        {"c:/program files/glenthorpe/product", true},
        {"C:\\Program Files\\Glenthorpe", true},
        {"D:\\Product", true},
        {"C:\\Windows2", true},
        {"C:\\Program Files (x86) old", true},
        {"C:\\Users\\ann\\Documents\\Product", true},
        {"C:\\Windows\\system32\\Product", true},
        {"\\\\server\\share\\Product", true},
        {"\\\\fileserver\\home\\ann\\Product", true},
    };
    // Passing kGuarded explicitly keeps the answers independent of the machine that runs the test.
    for (const FolderCase& c : cases)
        EXPECT_EQ(IsDeletableFolder(c.path, kGuarded), c.deletable) << "path: " << c.path;
}

TEST(FolderSafety, StartMenuFolderMustLieStrictlyInsideThePrograms) {
    // Index 9 is the "Start Menu\Programs" entry, so inserting or reordering entries of kGuarded
    // before it changes what this test checks.
    const std::string programs = kGuarded[9];
    // The uninstall composes programs-with-backslash and the Startpath
    // without its trailing one, so a usual Startpath gives a doubled "\".
    const FolderCase cases[] = {
        {"\\Glenthorpe\\Product", true},
        {"\\Glenthorpe\\Product\\", true},
        {"\\Glenthorpe", true},
        {"\\", false},
        {"\\\\", false},
        {"\\.", false},
        {"\\..", false},
        {"\\..\\Programs", false},
        {"\\Glenthorpe\\..\\..", false},
        {"\\*", false},
    };
    for (const FolderCase& c : cases) {
        const std::string composed = AppendBackslash(programs) + StripBackslash(c.path);
        EXPECT_EQ(IsDeletableInside(composed, programs, kGuarded), c.deletable)
            << "Startpath: " << c.path;
    }
    // No guarded folder is involved here, so the refusal has to come from the test for lying
    // inside Programs.
    EXPECT_FALSE(IsDeletableInside("C:\\Elsewhere\\Product", programs, kGuarded));
    // "Programs Old" begins with the same characters as "Programs" but is its sibling, so a match
    // must end at a separator.
    EXPECT_FALSE(IsDeletableInside(programs + " Old\\Product", programs, kGuarded));
    // An empty outer folder contains nothing. Taken as a prefix it would match every path and let
    // C:\Product through.
    EXPECT_FALSE(IsDeletableInside("C:\\Product", "", kGuarded));
}

TEST(FolderSafety, KeysNamedAfterRegisteredValues) {
    // The two answers differ on purpose: \Microsoft does name a subkey, yet it is shared by other
    // software and must stay. Names made of backslashes alone name no subkey, so a deletion built
    // from them would reach the parent key itself. The lower-case \microsoft\Windows row shows
    // that case is ignored and that keys below a refused one are refused too.
    const struct {
        const char* name;
        bool subkey;
        bool userSoftware;
    } cases[] = {
        {"", false, false},
        {"\\", false, false},
        {"\\\\", false, false},
        {"orvdemo.exe", true, true},
        {"\\Glenthorpe\\Orvalent Demo", true, true},
        {"\\Microsoft", true, false},
        {"\\microsoft\\Windows", true, false},
        {"\\Classes", true, false},
        {"\\Policies\\Glenthorpe", true, false},
        {"\\Wow6432Node", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamesSubkey(c.name), c.subkey) << "name: " << c.name;
        EXPECT_EQ(IsDeletableUserSoftwareKey(c.name), c.userSoftware) << "name: " << c.name;
    }
}

std::string Parent(const std::string& path) {
    const std::string s = StripBackslash(path);
    const auto cut = s.find_last_of('\\');
    return cut == std::string::npos ? std::string() : s.substr(0, cut);
}

std::string ShortForm(const std::string& path) {
    char buffer[MAX_PATH];
    DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    // The call returns 0 on failure, and the size it needs when the buffer is too small. Both
    // become an empty string, which the caller takes as no short form to test.
    return n == 0 || n >= sizeof buffer ? std::string() : std::string(buffer, n);
}

// No guarded list is passed in this test, so the refusals depend on the real folders of the
// machine instead of kGuarded.
TEST(FolderSafety, ThisMachinesOwnFoldersAreRefused) {
    const char* profile = std::getenv("USERPROFILE");
    // This must stop the test, since the list below builds a std::string from the pointer and a
    // null one is not allowed there.
    ASSERT_NE(profile, nullptr);
    const std::vector<std::string> own = {
        GetWindowsPath(),
        GetSystemPath(),
        GetProgramFilesPath().Value(),
        GetDesktopPath().Value(),
        GetAppDataPath().Value(),
        GetStartMenuPath().Value(),
        GetProgramsPath().Value(),
        profile,
    };
    for (const std::string& folder : own) {
        // An empty path is refused anyway, so without this check a failed lookup would let the
        // expectations below pass while testing nothing.
        ASSERT_FALSE(folder.empty());
        EXPECT_FALSE(IsDeletableFolder(folder)) << folder;
        EXPECT_FALSE(IsDeletableFolder(AppendBackslash(folder))) << folder;
        EXPECT_FALSE(IsDeletableFolder(Parent(folder))) << "parent of " << folder;
        // A short name such as C:\PROGRA~1 reaches the same folder under different text, so
        // comparing the spelling alone would not recognise it.
        const std::string shortName = ShortForm(folder);
        if (!shortName.empty()) {
            EXPECT_FALSE(IsDeletableFolder(shortName)) << shortName;
        }
    }
    const std::string programs = GetProgramsPath().Value();
    // The accepting counterpart: a function that refused everything would pass the loop above but
    // fail here.
    EXPECT_TRUE(
        IsDeletableFolder(AppendBackslash(GetProgramFilesPath().Value()) + "Glenthorpe\\Product"));
    EXPECT_TRUE(IsDeletableInside(AppendBackslash(programs) + "\\Glenthorpe\\Product", programs));
    // Programs itself, with a trailing backslash, is not strictly inside Programs.
    EXPECT_FALSE(IsDeletableInside(AppendBackslash(programs), programs));
}

}  // namespace
