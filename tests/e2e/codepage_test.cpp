// Every name in every script, under the system code page the test's entry
// asks Wine for (LANG; ORV_CODE_PAGE says which code page that must give): a
// product whose name, publisher, folders, files and shortcuts hold Latin
// letters with accents, Greek, Cyrillic, Japanese and a character beyond the
// Basic Multilingual Plane, installed silently and with the wizard from a
// folder named in Cyrillic, for a user whose profile folders are named in
// Cyrillic, then uninstalled; and another builder's installer in the
// system's own code page. What the installs leave is read back with wide
// calls, whatever this driver's own code page.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/registration.h"
#include "tests/common/tempfolder.h"
#include "tests/common/productplaces.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/installrun.h"

namespace {

using namespace e2e;

std::wstring W(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return wide;
}

std::string U(const std::wstring& wide) {
    std::string utf8(wide.size() * 4, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return utf8;
}

std::string CodePageTag() { return Environment("ORV_CODE_PAGE"); }

unsigned SystemCodePage() {
    DWORD codePage = 0;
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                   reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR));
    return codePage;
}

bool ExistsW(const std::string& path) {
    return GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::uint8_t> ReadW(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    HANDLE file = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    std::uint8_t buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    return bytes;
}

// Every file below `folder` by its path there ("\\a\\b.txt"), as the system lists them.
std::set<std::string> ListW(const std::string& folder, const std::string& relative = "") {
    std::set<std::string> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(W(folder + relative + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string name = U(data.cFileName);
        if (name == "." || name == "..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            found.merge(ListW(folder, relative + "\\" + name));
        else
            found.insert(relative + "\\" + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

// A text value as the system keeps it; "?" marks a missing one.
std::wstring ValueW(HKEY root, const std::string& key, const wchar_t* name) {
    HKEY handle;
    if (RegOpenKeyExW(root, W(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return L"?";
    wchar_t data[2048];
    DWORD size = sizeof data - sizeof(wchar_t), type = 0;
    std::wstring value = L"?";
    if (RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        data[size / sizeof(wchar_t)] = L'\0';
        value = data;
    }
    RegCloseKey(handle);
    return value;
}

bool KeyExistsW(HKEY root, const std::string& key) {
    HKEY handle;
    if (RegOpenKeyExW(root, W(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// A shortcut's target and arguments, read through the shell.
std::pair<std::string, std::string> LinkW(const std::string& path) {
    std::pair<std::string, std::string> link;
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
        return link;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t text[1024] = L"";
        if (SUCCEEDED(file->Load(W(path).c_str(), STGM_READ))) {
            if (SUCCEEDED(shellLink->GetPath(text, 1024, nullptr, 0))) link.first = U(text);
            text[0] = L'\0';
            if (SUCCEEDED(shellLink->GetArguments(text, 1024))) link.second = U(text);
        }
        file->Release();
    }
    shellLink->Release();
    return link;
}

const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kUserShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The user's profile, and the desktop and menus every user sees, in folders
// named in Cyrillic for the scope's life (an install for all users makes its
// shortcuts in the shared ones); the old settings come back at its end.
class CyrillicProfile {
public:
    explicit CyrillicProfile(const std::string& root) : root_(root) {
        struct Place {
            HKEY root;
            const char* value;  // the shell's name of the folder
            const char* name;   // the test's
            std::string path;
        };
        const Place places[] = {
            {HKEY_CURRENT_USER, "Desktop", "User Desktop", root + "\\Рабочий стол"},
            {HKEY_CURRENT_USER, "Programs", "User Programs", root + "\\Меню\\Программы"},
            {HKEY_CURRENT_USER, "AppData", "AppData", root + "\\Данные приложений"},
            {HKEY_LOCAL_MACHINE, "Common Desktop", "Desktop", root + "\\Общий стол"},
            {HKEY_LOCAL_MACHINE, "Common Start Menu", "Start Menu", root + "\\Главное меню"},
            {HKEY_LOCAL_MACHINE, "Common Programs", "Programs",
             root + "\\Главное меню\\Программы"}};
        for (const Place& place : places) {
            SHCreateDirectoryExW(nullptr, W(place.path).c_str(), nullptr);
            for (const char* key : {kShellFolders, kUserShellFolders}) {
                old_.push_back({place.root, key, place.value,
                                ValueW(place.root, key, W(place.value).c_str())});
                Set(place.root, key, place.value, W(place.path));
            }
            paths_[place.name] = place.path;
        }
    }
    ~CyrillicProfile() {
        for (const Saved& s : old_) Set(s.root, s.key, s.name, s.value);
        RemoveTree(root_);
    }
    CyrillicProfile(const CyrillicProfile&) = delete;
    CyrillicProfile& operator=(const CyrillicProfile&) = delete;
    const std::string& Folder(const std::string& name) { return paths_[name]; }

private:
    struct Saved {
        HKEY root;
        std::string key, name;
        std::wstring value;
    };
    static void Set(HKEY root, const std::string& key, const std::string& name,
                    const std::wstring& value) {
        HKEY handle;
        if (RegCreateKeyExW(root, W(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                            nullptr) != ERROR_SUCCESS)
            return;
        if (value == L"?")
            RegDeleteValueW(handle, W(name).c_str());
        else
            RegSetValueExW(handle, W(name).c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
    std::string root_;
    std::vector<Saved> old_;
    std::map<std::string, std::string> paths_;
};

class EveryScript : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine falls back to code page 1252 without a word when the locale
        // is missing: then the test would prove nothing.
        ASSERT_FALSE(tag.empty()) << "ORV_CODE_PAGE is not set";
        ASSERT_EQ(std::to_string(SystemCodePage()), tag)
            << "Wine did not give the code page asked for: is the locale made (localedef)?";
        CoInitialize(nullptr);

        ProductDescription& d = plan.product;
        d.name = "Café Ελληνικά Русский 日本語 𝄞 " + tag;
        d.publisher = "Łódź Ελλάς Москва 東京 𝄞";
        d.version = "1.0 β";
        d.mainExe = "日本語" + tag + ".exe";
        d.defaultFolder = "\\Café " + tag + "\\Démo Ελληνικά";
        d.startMenuFolder = "\\Café " + tag + "\\Меню 日本";
        plan.files = {
            FileOf("", d.mainExe, ReadBytes(DemoProgramPath())),
            FileOf("", "Grüße.txt", BytesOf("grüße")),
            FileOf("\\Données", "Résumé.txt", BytesOf("résumé")),
            FileOf("\\Русский\\ελληνικά", "𝄞 音楽.txt", RandomBytes(70000, 27)),
        };
        d.shortcuts = {{"Résumé Ελληνικά", "Données\\Résumé.txt"},
                       {"日本語 𝄞", d.mainExe + " -ключ 値"}};
        plan.hasLicence = true;
        plan.licence = "Лицензия 日本語 ελληνικά 𝄞";

        const std::string folder = work.Path() + "\\Загрузки " + tag;
        ASSERT_TRUE(CreateDirectoryW(W(folder).c_str(), nullptr));
        exe = folder + "\\setup.exe";
        const std::string built = work.Path() + "\\built.exe";
        ASSERT_EQ(BuildInstallerFile(plan, built), "");
        ASSERT_TRUE(MoveFileW(W(built).c_str(), W(exe).c_str()));
    }
    void TearDown() override { CoUninitialize(); }

    std::string UninstallKey() const { return ProductEntryKey(plan.product); }
    std::string MenuFolder() { return profile.Folder("Programs") + plan.product.startMenuFolder; }
    std::string DesktopLink() {
        return profile.Folder("Desktop") + "\\" + plan.product.name + ".lnk";
    }
    std::string StartMenuLink() {
        return profile.Folder("Start Menu") + "\\" + plan.product.name + ".lnk";
    }

    // Files byte for byte under their exact names, and nothing else; the
    // registry's values; every shortcut with its target and arguments.
    void CheckInstalled(const std::string& dest) {
        std::set<std::string> expected;
        for (const ArchiveFile& f : plan.files) {
            const std::string path = f.relativeFolder + "\\" + f.fileName;
            expected.insert(path);
            EXPECT_EQ(ReadW(dest + path), f.data) << path;
        }
        EXPECT_EQ(ListW(dest), expected);
        const ProductDescription& d = plan.product;
        EXPECT_EQ(ValueW(HKEY_LOCAL_MACHINE, UninstallKey(), L"DisplayName"), W(d.name));
        EXPECT_EQ(ValueW(HKEY_LOCAL_MACHINE, UninstallKey(), L"Publisher"), W(d.publisher));
        EXPECT_EQ(ValueW(HKEY_LOCAL_MACHINE, UninstallKey(), L"DisplayVersion"), W(d.version));
        EXPECT_EQ(ValueW(HKEY_LOCAL_MACHINE, UninstallKey(), L"InstallLocation"), W(dest));
        EXPECT_EQ(ValueW(HKEY_LOCAL_MACHINE, kAppPathsKey + d.mainExe, L""),
                  W(dest + "\\" + d.mainExe));
        EXPECT_EQ(LinkW(MenuFolder() + "\\Résumé Ελληνικά.lnk").first,
                  dest + "\\Données\\Résumé.txt");
        EXPECT_EQ(LinkW(MenuFolder() + "\\日本語 𝄞.lnk"),
                  std::make_pair(dest + "\\" + d.mainExe, std::string("-ключ 値")));
        EXPECT_TRUE(ExistsW(MenuFolder() + "\\Uninstall " + d.name + ".lnk"));
        EXPECT_EQ(LinkW(DesktopLink()).first, dest + "\\" + d.mainExe);
        EXPECT_EQ(LinkW(StartMenuLink()).first, dest + "\\" + d.mainExe);
    }

    // The registered quiet uninstall, then nothing of the product is left.
    void UninstallAndCheckGone(const std::string& dest) {
        const std::wstring command =
            ValueW(HKEY_LOCAL_MACHINE, UninstallKey(), L"QuietUninstallString");
        ASSERT_NE(command, L"?");
        EXPECT_EQ(RunToEnd(U(command)), 0u);
        EXPECT_FALSE(ExistsW(dest));
        EXPECT_FALSE(ExistsW(MenuFolder()));
        EXPECT_FALSE(ExistsW(DesktopLink()));
        EXPECT_FALSE(ExistsW(StartMenuLink()));
        EXPECT_FALSE(KeyExistsW(HKEY_LOCAL_MACHINE, UninstallKey()));
        EXPECT_FALSE(KeyExistsW(HKEY_LOCAL_MACHINE, kAppPathsKey + plan.product.mainExe));
    }

    const std::string tag = CodePageTag();
    TempFolder work{"codepage"};
    CyrillicProfile profile{work.Path() + "\\Пользователь"};
    InstallerPlan plan;
    std::string exe;
};

TEST_F(EveryScript, SilentFromACyrillicFolderIntoAJapaneseOne) {
    const std::string dest = work.Path() + "\\アプリ\\日本語 " + tag;
    ASSERT_EQ(RunToEnd("\"" + exe + "\" /S \"/D=" + dest + "\""), 0u);
    CheckInstalled(dest);
    UninstallAndCheckGone(dest);
}

TEST_F(EveryScript, WizardFromACyrillicFolderIntoAGreekOne) {
    const std::string dest = work.Path() + "\\Ελληνικά " + tag + "\\Démo";
    const InstallRun run = RunInstaller(exe, dest, kInstallWaitMs);
    EXPECT_TRUE(run.licencePageShown);
    ASSERT_TRUE(run.finishPage) << run.boxText;
    EXPECT_EQ(run.welcomeTitle, "Welcome to the " + plan.product.name + " installer!");
    EXPECT_EQ(run.exitCode, 0u);
    CheckInstalled(dest);
    UninstallAndCheckGone(dest);
}

// A destination whose files' paths would pass the 259 characters Windows
// allows is refused before anything is written, the file named in the log
// (counted in UTF-16 characters: 200 Japanese ones are 600 bytes).
TEST_F(EveryScript, ADestinationTooLongForItsFilesIsRefused) {
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "長";
    const std::string dest = work.Path() + "\\" + deep;
    const std::string log = work.Path() + "\\ログ.txt";
    EXPECT_EQ(RunToEnd("\"" + exe + "\" /S \"/LOG=" + log + "\" \"/D=" + dest + "\""), 1u);
    EXPECT_FALSE(ExistsW(dest));
    EXPECT_FALSE(KeyExistsW(HKEY_LOCAL_MACHINE, UninstallKey()));
    const std::vector<std::uint8_t> written = ReadW(log);
    const std::string text(written.begin(), written.end());
    EXPECT_NE(text.find("is too long for this product: its file " + dest + "\\"), std::string::npos)
        << text;
    EXPECT_NE(text.find("and Windows allows 259."), std::string::npos) << text;
}

// Another builder's installer (no extension record) keeps its texts in the
// system's code page; they install as the names they always were, also
// where a second byte of a Japanese character is a backslash's.
TEST_F(EveryScript, AnotherBuildersInstallerInTheSystemCodePage) {
    const struct {
        const char* codePage;
        const char* stored;  // in that code page
        const char* name;    // UTF-8
    } kNames[] = {
        {"1252",
         "Gr\xFC\xDF"
         "e D\xE9mo",
         "Grüße Démo"},
        {"932", "\x95\x5C\x8E\xA6 \x93\xFA\x96\x7B", "表示 日本"},
        {"1251", "\xC7\xE0\xE3\xF0\xF3\xE7\xEA\xE8", "Загрузки"},
        {"1253", "\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC", "Ελληνικά"},
    };
    const auto* row = std::find_if(std::begin(kNames), std::end(kNames),
                                   [&](const auto& r) { return tag == r.codePage; });
    ASSERT_NE(row, std::end(kNames));
    InstallerPlan legacy;
    legacy.otherBuilder = true;
    ProductDescription& d = legacy.product;
    d.name = std::string("Orv Legacy ") + row->stored;
    d.version = "1.0";
    d.mainExe = "legacy" + tag + ".exe";
    d.defaultFolder = "\\Orv Legacy " + tag;
    legacy.files = {FileOf("", d.mainExe, ReadBytes(DemoProgramPath())),
                    FileOf(std::string("\\") + row->stored, std::string(row->stored) + ".txt",
                           BytesOf("legacy"))};
    const std::string legacyExe = work.Path() + "\\legacy.exe";
    ASSERT_EQ(BuildInstallerFile(legacy, legacyExe), "");
    const std::string dest = work.Path() + "\\legacy " + tag;
    ASSERT_EQ(RunToEnd("\"" + legacyExe + "\" /S \"/D=" + dest + "\""), 0u);
    const std::string name = row->name;
    EXPECT_EQ(ListW(dest),
              (std::set<std::string>{"\\" + d.mainExe, "\\" + name + "\\" + name + ".txt"}));
    const std::string key = ProductEntryKey(d);
    EXPECT_EQ(ValueW(HKEY_LOCAL_MACHINE, key, L"DisplayName"), W("Orv Legacy " + name));
    const std::wstring command = ValueW(HKEY_LOCAL_MACHINE, key, L"QuietUninstallString");
    ASSERT_NE(command, L"?");
    EXPECT_EQ(RunToEnd(U(command)), 0u);
    EXPECT_FALSE(ExistsW(dest));
    EXPECT_FALSE(KeyExistsW(HKEY_LOCAL_MACHINE, key));
}

}  // namespace
