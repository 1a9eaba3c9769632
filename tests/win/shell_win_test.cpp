// Shortcuts written and read back through the shell-link object, opening a
// document and the version test.
#include "cmfunit/shell.h"

#include <atomic>
#include <string>
#include <thread>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "tests/common/tempfolder.h"

namespace {

// Serves both as the expected values of a case and as what ReadLink fills in, so the two can be
// compared field by field.
struct LinkFields {
    std::string target;
    std::string arguments;
    std::string description;
    std::string workingFolder;
};

// Loads a shortcut file with the shell's own reader.
bool ReadLink(const std::string& path, LinkFields& out) {
    // Becomes true only after the file has loaded; a failure at any earlier step leaves it false
    // and `out` unchanged.
    bool ok = false;
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t wide[MAX_PATH];
            // IPersistFile::Load takes a wide path; the length of -1 converts the terminator too.
            MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
            if (SUCCEEDED(file->Load(wide, STGM_READ))) {
                char text[1024];
                // SLGP_RAWPATH asks for the path as stored, without expanding environment
                // variables. The one buffer serves all four reads, so each text is copied out
                // before the next call overwrites it.
                link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
                out.target = text;
                link->GetArguments(text, sizeof text);
                out.arguments = text;
                link->GetDescription(text, sizeof text);
                out.description = text;
                link->GetWorkingDirectory(text, sizeof text);
                out.workingFolder = text;
                ok = true;
            }
            // Both interfaces are released before CoUninitialize, since they must not be used once
            // COM has been left.
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return ok;
}

// True for a file or a folder; any failure to read the attributes counts as absent.
bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Replaces an existing file. A failed ASSERT here leaves only this helper, so the calling test
// carries on with the failure recorded.
void MakeFile(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(h);
}

// Writes each case with MakeShortcut and reads it back with ReadLink, so the check does not rest
// on the writer's own view. The quoted argument and the empty fields are the values most easily
// lost on the way.
TEST(Shell, ShortcutKeepsItsFourProperties) {
    TempFolder temp("shell");
    const std::string target = temp / "app.exe";
    MakeFile(target, "MZ");
    const struct {
        const char* what;
        LinkFields fields;
    } cases[] = {
        {"all set", {target, "-config \"a b\"", "The sample application", temp.Path()}},
        {"empty arguments and folder", {target, "", "Only a description", ""}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a file of its own, link0.lnk and then link1.lnk, so no case can read back
        // the link of the one before.
        const std::string link = temp / ("link" + std::to_string(n++) + ".lnk");
        ASSERT_TRUE(MakeShortcut(c.fields.target, c.fields.arguments, c.fields.description,
                                 c.fields.workingFolder, link)
                        .Ok())
            << c.what;
        LinkFields back;
        ASSERT_TRUE(ReadLink(link, back)) << c.what;
        EXPECT_EQ(back.target, c.fields.target) << c.what;
        EXPECT_EQ(back.arguments, c.fields.arguments) << c.what;
        EXPECT_EQ(back.description, c.fields.description) << c.what;
        EXPECT_EQ(back.workingFolder, c.fields.workingFolder) << c.what;
    }
}

// MakeShortcut reports success even though no link could be saved; the test fixes that result and
// also that the missing folder is not created.
TEST(Shell, ShortcutIntoAMissingFolderWritesNothingAndSaysNothing) {
    TempFolder temp("shell");
    const std::string link = temp / "no such folder\\x.lnk";
    EXPECT_TRUE(MakeShortcut(temp / "app.exe", "", "", "", link).Ok());
    EXPECT_FALSE(Exists(link));
    EXPECT_FALSE(Exists(temp / "no such folder"));
}

TEST(Shell, ShortcutLeavesTheCallersComAsItWas) {
    // A thread already in the multi-threaded apartment: the shortcut's own
    // COM start fails there, and leaving COM must not end the caller's.
    TempFolder temp("shell");
    std::atomic<bool> stillUsable{false};
    std::atomic<bool> written{false};
    // COM is entered per thread, so a separate thread gives the test a known apartment without
    // changing the one of the test runner.
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        written = MakeShortcut(temp / "app.exe", "", "", "", temp / "mta.lnk").Ok() &&
                  Exists(temp / "mta.lnk");
        IUnknown* object = nullptr;
        // Creating an object after MakeShortcut has returned works only while this thread's own
        // CoInitializeEx is still in force.
        stillUsable = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_IUnknown, reinterpret_cast<void**>(&object)));
        if (object != nullptr) object->Release();
        CoUninitialize();
    });
    // The results are checked after the join, when the worker has finished writing them.
    worker.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(stillUsable);
}

// The script's name contains a space, so the path must reach the shell as one piece. Its only
// effect is the marker file, whose appearance proves that it ran.
TEST(Shell, OpensADocumentWithItsDefaultAction) {
    TempFolder temp("shell");
    const std::string marker = temp / "opened.txt";
    const std::string script = temp / "open me.bat";
    MakeFile(script, "@echo opened> \"" + marker + "\"\r\n");
    // Does not by itself show that the script has run; the loop below looks for the marker up to
    // 600 times, 100 ms apart, which is about a minute.
    ShellOpen(script);
    // The script runs in a process of its own; wait for its mark (bounded, so
    // a broken opener fails the test instead of hanging it).
    for (int i = 0; i < 600 && !Exists(marker); ++i) Sleep(100);
    EXPECT_TRUE(Exists(marker));
    ShellOpen(temp / "missing.bat");  // nothing to open: nothing happens
}

TEST(Shell, OsVersionIsAtLeast5) { EXPECT_TRUE(IsOsVersion5OrLater()); }

}  // namespace
