// Registry helpers and the special folders read through them, on Wine's real
// registry, below keys of the test's own.
#include "cmfunit/registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <aclapi.h>
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "cmfunit/folders.h"
#include "cmfunit/text.h"
#include "tests/common/registrykeys.h"
#include "tests/win/results.h"

namespace {

// Parent of the keys the Registry tests create. Clean deletes this whole branch under both
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, so the name must stay one that nothing else uses.
constexpr char kBase[] = "Software\\OrvalentHelperTests";

// Stores exactly the given type and bytes, going round WriteRegString, so that tests can plant
// values of other types or text without its NUL. The size is in bytes and counts a NUL only when
// the caller includes it. A failed ASSERT here leaves this function, not the test that called it.
void SetRaw(HKEY root, const std::string& key, const std::string& name, DWORD type,
            const void* data, DWORD size) {
    HKEY h;
    ASSERT_EQ(
        RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

// A value as the registry holds it: for text the bytes include the terminating NUL, so "x" is two
// bytes.
struct Stored {
    DWORD type = 0;
    std::string bytes;
};

// Reads a value of whatever type, up to 512 bytes, without the helpers under test. RRF_NOEXPAND
// keeps a REG_EXPAND_SZ text with its %names% as stored, which matters when SpecialFolders writes
// it back. A failed read, such as a missing value, gives nullopt.
std::optional<Stored> GetRaw(HKEY root, const std::string& key, const std::string& name) {
    char data[512];
    DWORD size = sizeof data;
    Stored s;
    if (RegGetValueA(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &s.type, data,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    s.bytes.assign(data, size);
    return s;
}

// Gives the message of a read that should fail. A read that succeeds gives "no error", so the
// comparison in the test fails with a readable text.
std::string ErrorOf(HKEY root, const std::string& key, const std::string& name) {
    const Result<std::string> read = ReadRegString(root, key, name, "default");
    return read.Ok() ? "no error" : read.Message();
}

class Registry : public ::testing::Test {
protected:
    // Cleaning before each test as well as after it removes what an interrupted earlier run left
    // behind, which would otherwise upset the checks that a key or value is missing.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // The results are ignored because the branch is often not there, and a missing key is already
    // the wanted state.
    static void Clean() {
        RegDeleteTreeA(HKEY_CURRENT_USER, kBase);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBase);
    }
    static std::string Key(const std::string& below) { return std::string(kBase) + "\\" + below; }
};

TEST_F(Registry, WritesReadsReplacesAndRemovesStrings) {
    const std::string key = Key("A\\B");
    EXPECT_EQ(ReadMachineString(key, "v", "dflt"), "dflt");  // no key

    ASSERT_TRUE(
        Succeeded(WriteRegString(HKEY_LOCAL_MACHINE, key, "v", "x")));  // creates both levels
    // Read raw because ReadMachineString returns the text alone and could not show a wrong type or
    // a NUL left out of the stored size.
    const auto stored = GetRaw(HKEY_LOCAL_MACHINE, key, "v");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    // The length is given because a std::string made from the literal alone would stop at the NUL
    // and hold one byte.
    EXPECT_EQ(stored->bytes, std::string("x\0", 2));  // the letter and its NUL
    EXPECT_EQ(ReadMachineString(key, "v", "dflt"), "x");
    EXPECT_EQ(ReadMachineString(key, "w", "dflt"), "dflt");  // no value

    ASSERT_TRUE(Succeeded(WriteRegString(HKEY_LOCAL_MACHINE, key, "v", "a longer text")));
    EXPECT_EQ(ReadMachineString(key, "v", ""), "a longer text");
    // The read after this passes "dflt" as its default, so an empty value taken for a missing one
    // would show.
    ASSERT_TRUE(Succeeded(WriteRegString(HKEY_LOCAL_MACHINE, key, "v", "")));
    EXPECT_EQ(ReadMachineString(key, "v", "dflt"), "");  // empty, not missing

    // A value of another type is replaced by the string.
    const DWORD number = 7;
    SetRaw(HKEY_LOCAL_MACHINE, key, "n", REG_DWORD, &number, sizeof number);
    ASSERT_TRUE(Succeeded(WriteRegString(HKEY_LOCAL_MACHINE, key, "n", "seven")));
    EXPECT_EQ(ReadMachineString(key, "n", ""), "seven");

    // The unnamed value of the key.
    EXPECT_EQ(ReadMachineString(key, "", "dflt"), "dflt");
    // An empty value name means the key's default value. It was read as missing just before,
    // although the key already held "v" and "n".
    ASSERT_TRUE(Succeeded(WriteRegString(HKEY_LOCAL_MACHINE, key, "", "default value")));
    EXPECT_EQ(ReadMachineString(key, "", ""), "default value");

    // One leading backslash names the same key, on every operation.
    ASSERT_TRUE(Succeeded(WriteRegString(HKEY_CURRENT_USER, "\\" + Key("C"), "p", "q")));
    // Written with the leading backslash and read without it, so this fails if the backslash
    // became part of the key's name.
    EXPECT_EQ(ReadUserString(Key("C"), "p", ""), "q");
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "\\" + Key("C"), "p", ""), "q");
    DeleteKeyTree(HKEY_CURRENT_USER, "\\" + Key("C"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Key("C")));

    // Deletes the parent A, while the value lies in A\B, so the next read finds its whole key gone
    // and returns the default.
    DeleteKeyTree(HKEY_LOCAL_MACHINE, Key("A"));
    EXPECT_EQ(ReadMachineString(key, "v", "gone"), "gone");
}

TEST_F(Registry, ReadsOnlyStringTypesAndNamesWhatItCannotRead) {
    const std::string key = Key("Types");
    const DWORD number = 42;
    const std::uint64_t wide = 42;
    const char bytes[] = {1, 2, 3};
    // The literal's own closing NUL makes this five bytes: a, NUL, b, NUL, NUL. That is a
    // well-formed REG_MULTI_SZ of two strings, so it is refused for its type and not for its
    // shape.
    const char multi[] = "a\0b\0";
    SetRaw(HKEY_LOCAL_MACHINE, key, "number", REG_DWORD, &number, sizeof number);
    SetRaw(HKEY_LOCAL_MACHINE, key, "qword", REG_QWORD, &wide, sizeof wide);
    SetRaw(HKEY_LOCAL_MACHINE, key, "bytes", REG_BINARY, bytes, sizeof bytes);
    SetRaw(HKEY_LOCAL_MACHINE, key, "multi", REG_MULTI_SZ, multi, sizeof multi);
    SetRaw(HKEY_LOCAL_MACHINE, key, "", REG_DWORD, &number, sizeof number);
    for (const char* name : {"number", "qword", "bytes", "multi"}) {
        // The message must name the value, the root in its short form and the key, so that a user
        // can find the entry.
        EXPECT_EQ(
            ErrorOf(HKEY_LOCAL_MACHINE, key, name),
            std::string("value \"") + name + "\" of key \"HKLM\\" + key + "\" is not a string");
        EXPECT_FALSE(ReadMachineString(key, name, "").Ok()) << name;
    }
    // The key is passed with a leading backslash but reported without it, and the unnamed value
    // appears as "(default)" instead of an empty pair of quotes.
    EXPECT_EQ(ErrorOf(HKEY_LOCAL_MACHINE, "\\" + key, ""),
              "value \"(default)\" of key \"HKLM\\" + key + "\" is not a string");

    // A value without data reads as the empty text, whatever its type.
    SetRaw(HKEY_CURRENT_USER, key, "empty bytes", REG_BINARY, "", 0);
    EXPECT_EQ(ReadUserString(key, "empty bytes", "dflt"), "");

    // String data is taken as stored: unexpanded, up to the first NUL, and
    // whole when it was stored without a NUL.
    const char expand[] = "%SystemRoot%\\x";
    SetRaw(HKEY_LOCAL_MACHINE, key, "expand", REG_EXPAND_SZ, expand, sizeof expand);
    EXPECT_EQ(ReadMachineString(key, "expand", ""), expand);
    // Six bytes are stored: a, b, NUL, c, d and the literal's closing NUL. The text read ends at
    // the first NUL, giving "ab".
    SetRaw(HKEY_LOCAL_MACHINE, key, "nul inside", REG_SZ, "ab\0cd", 6);
    EXPECT_EQ(ReadMachineString(key, "nul inside", ""), "ab");
    // Four bytes and no NUL, so the reader has to go by the stored size: relying on a terminator
    // would lose the last letter or run past the data.
    SetRaw(HKEY_LOCAL_MACHINE, key, "no nul", REG_SZ, "abcd", 4);
    EXPECT_EQ(ReadMachineString(key, "no nul", ""), "abcd");
    SetRaw(HKEY_LOCAL_MACHINE, key, "zero size", REG_SZ, "", 0);
    EXPECT_EQ(ReadMachineString(key, "zero size", "dflt"), "");
}

TEST_F(Registry, WriteFailuresNameTheKeyOrValue) {
    // A key path component over 255 characters cannot be created.
    const std::string longKey = Key(std::string(300, 'k'));
    // The component is 300 characters long, so creating the key fails before there is a value to
    // write, and the message has to carry the full key path.
    const Status write = WriteRegString(HKEY_CURRENT_USER, longKey, "v", "x");
    ASSERT_FALSE(write.Ok()) << "no error for an impossible key";
    EXPECT_NE(write.Message().find("HKCU\\" + longKey), std::string::npos) << write.Message();
}

TEST_F(Registry, ReadsKeysTheUserMayReadButNotChange) {
    const std::string key = Key("ReadOnly");
    ASSERT_TRUE(Succeeded(WriteRegString(HKEY_CURRENT_USER, key, "v", "visible")));

    // Allow everyone reading only.
    HKEY h;
    // Full access is needed here because changing the key's permissions takes WRITE_DAC, which
    // KEY_READ does not include.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    char everyoneSid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof everyoneSid;
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyoneSid, &sidSize));
    EXPLICIT_ACCESSA access{};
    access.grfAccessPermissions = KEY_READ;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = reinterpret_cast<LPSTR>(everyoneSid);
    PACL acl = nullptr;
    ASSERT_EQ(SetEntriesInAclA(1, &access, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    // PROTECTED_DACL stops entries inherited from the parent key from being added to the new list.
    // With them the user would probably keep full access and the test would prove nothing.
    const DWORD rc = SetSecurityInfo(
        h, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, acl, nullptr);
    // SetEntriesInAclA allocates the list and leaves it to the caller to free with LocalFree. The
    // list and the handle are released before rc is checked, so a failure there leaks neither.
    LocalFree(acl);
    RegCloseKey(h);
    ASSERT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS));

    // Access is checked when a key is opened, so a fresh open shows whether the new permissions
    // hold. If full access is still granted, the reads below would pass for any reader, and the
    // test is skipped.
    HKEY full;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &full) == ERROR_SUCCESS) {
        RegCloseKey(full);
        GTEST_SKIP() << "this registry does not enforce key permissions";
    }
    // Succeeds only if the helper opens the key asking for no more than reading. The second read
    // shows that a missing value in such a key still gives the default and not an error.
    EXPECT_EQ(ReadUserString(key, "v", "dflt"), "visible");
    EXPECT_EQ(ReadUserString(key, "missing", "dflt"), "dflt");
}

TEST_F(Registry, DeleteKeyTreeRemovesWholeSubtrees) {
    const DWORD number = 1;
    const char bytes[] = {9, 8, 7};
    const std::string top = Key("Tree");
    // The last entry also creates B\B1 and B\B1\B11, which hold no values of their own, so the
    // delete meets levels with values, levels without, and several subkeys side by side.
    const std::vector<std::string> keys = {
        "A", "A\\A1", "A\\A1\\A11", "A\\A1\\A12", "A\\A2", "B", "B\\B1\\B11\\B111",
    };
    for (const std::string& k : keys) {
        ASSERT_TRUE(Succeeded(WriteRegString(HKEY_CURRENT_USER, top + "\\" + k, "s", k)));
        SetRaw(HKEY_CURRENT_USER, top + "\\" + k, "n", REG_DWORD, &number, sizeof number);
        SetRaw(HKEY_CURRENT_USER, top + "\\" + k, "b", REG_BINARY, bytes, sizeof bytes);
    }
    // Its name begins with "Tree" too, so a delete that matched by the start of the name would
    // take it along.
    ASSERT_TRUE(Succeeded(WriteRegString(HKEY_CURRENT_USER, Key("TreeSibling"), "s", "stays")));

    DeleteKeyTree(HKEY_CURRENT_USER, top + "\\A\\");  // a trailing backslash too
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, top + "\\A"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, top + "\\B\\B1\\B11\\B111"));

    DeleteKeyTree(HKEY_CURRENT_USER, top);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, top));
    EXPECT_EQ(ReadUserString(Key("TreeSibling"), "s", ""), "stays");

    DeleteKeyTree(HKEY_CURRENT_USER, top);  // missing: nothing happens
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key("TreeSibling")));
}

TEST_F(Registry, DeleteKeyTreeNeverTouchesARoot) {
    ASSERT_TRUE(Succeeded(WriteRegString(HKEY_CURRENT_USER, Key("Sentinel"), "s", "x")));
    // Empty, one backslash and two: none of them names a key below the root. Treating one as the
    // root itself would wipe the user's registry, hence the check on "Software" besides the test's
    // own key.
    for (const char* root : {"", "\\", "\\\\"}) {
        DeleteKeyTree(HKEY_CURRENT_USER, root);
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Key("Sentinel"))) << "'" << root << "'";
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software")) << "'" << root << "'";
    }
}

// The Shell Folders values of the user, and ProgramFilesDir of the machine,
// each present, empty and removed; the originals come back afterwards.
class SpecialFolders : public ::testing::Test {
protected:
    static constexpr char kShell[] =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    static constexpr char kVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

    // These are live settings of the account and the machine, not keys below kBase, so they are
    // saved before a test changes them. A value that is absent is saved as nullopt.
    void SetUp() override {
        for (const char* name : {"Desktop", "AppData", "Start Menu", "Programs"}) {
            saved_.push_back(
                {HKEY_CURRENT_USER, kShell, name, GetRaw(HKEY_CURRENT_USER, kShell, name)});
        }
        saved_.push_back({HKEY_LOCAL_MACHINE, kVersion, "ProgramFilesDir",
                          GetRaw(HKEY_LOCAL_MACHINE, kVersion, "ProgramFilesDir")});
    }
    // Runs after a failed assertion too. Each value goes back with its original type and bytes,
    // and one that was absent before is deleted again.
    void TearDown() override {
        for (const Saved& s : saved_) {
            if (s.value) {
                SetRaw(s.root, s.key, s.name, s.value->type, s.value->bytes.data(),
                       static_cast<DWORD>(s.value->bytes.size()));
            } else {
                RegDeleteKeyValueA(s.root, s.key, s.name);
            }
        }
    }
    static void Remove(HKEY root, const char* key, const char* name) {
        RegDeleteKeyValueA(root, key, name);
    }

    // The key and name are plain pointers, not copies. They point to string literals and the
    // fixture's static arrays, which outlive the fixture.
    struct Saved {
        HKEY root;
        const char* key;
        const char* name;
        std::optional<Stored> value;
    };
    std::vector<Saved> saved_;
};

// The shortcut folders are the shell's, the user's or every user's; the
// deprecated Shell Folders values, present, empty or removed, are never read.
TEST_F(SpecialFolders, ShortcutFoldersAreTheShellsNeverTheShellFoldersValues) {
    // Asks the shell directly, as the reference for the helpers. Only S_OK counts: S_FALSE, for a
    // folder that does not exist, gives an empty string, which the ASSERTs below turn into a
    // failure.
    auto shell = [](int csidl) {
        char buffer[MAX_PATH];
        return SHGetFolderPathA(nullptr, csidl, nullptr, 0, buffer) == S_OK ? std::string(buffer)
                                                                            : std::string();
    };
    const struct {
        const char* name;
        // The bool picks whose folder is returned: false the user's, true the one common to every
        // user.
        Result<std::string> (*get)(bool);
        int user, common;
    } folders[] = {
        {"Desktop", GetDesktopPath, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY},
        {"Start Menu", GetStartMenuPath, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU},
        {"Programs", GetProgramsPath, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS},
    };
    for (const int state : {0, 1, 2}) {  // bogus, empty, removed
        for (const auto& f : folders) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(state));
            if (state == 2) {
                Remove(HKEY_CURRENT_USER, kShell, f.name);
            } else {
                ASSERT_TRUE(Succeeded(WriteRegString(HKEY_CURRENT_USER, kShell, f.name,
                                                     state == 0 ? "D:\\Bogus" : "")));
            }
            const std::string user = shell(f.user), common = shell(f.common);
            ASSERT_FALSE(user.empty());
            ASSERT_FALSE(common.empty());
            // If both folders were the same, a helper that ignored its bool would pass the two
            // checks that follow.
            EXPECT_NE(user, common);
            EXPECT_EQ(f.get(false), user);
            EXPECT_EQ(f.get(true), common);
        }
        EXPECT_EQ(GetAppDataPath(), shell(CSIDL_APPDATA));
    }
}

TEST_F(SpecialFolders, ProgramFilesUsesItsDefaultOnlyWhenTheValueIsMissing) {
    ASSERT_TRUE(
        Succeeded(WriteRegString(HKEY_LOCAL_MACHINE, kVersion, "ProgramFilesDir", "E:\\Apps")));
    EXPECT_EQ(GetProgramFilesPath(), "E:\\Apps");
    // An empty value is still a value: it is returned as it is, and the default comes in only once
    // the value has been removed below.
    ASSERT_TRUE(Succeeded(WriteRegString(HKEY_LOCAL_MACHINE, kVersion, "ProgramFilesDir", "")));
    EXPECT_EQ(GetProgramFilesPath(), "");
    Remove(HKEY_LOCAL_MACHINE, kVersion, "ProgramFilesDir");
    EXPECT_EQ(GetProgramFilesPath(), "c:\\Program Files");
}

TEST(SystemFolders, WindowsAndSystemFoldersExist) {
    char expected[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(expected, sizeof expected), 0u);
    EXPECT_EQ(GetWindowsPath(), expected);
    ASSERT_GT(GetSystemDirectoryA(expected, sizeof expected), 0u);
    EXPECT_EQ(GetSystemPath(), expected);
    EXPECT_EQ(GetFileAttributesA(GetSystemPath().c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // Code that appends a file name to this path has to add the separator itself.
    EXPECT_NE(GetSystemPath().back(), '\\');
}

}  // namespace
