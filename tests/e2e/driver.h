// Drives a real setup.exe from the outside, as a user would: starts it,
// finds its windows and controls by caption and id, presses buttons, ticks
// boxes, types, answers message boxes and takes screenshots. Every wait is
// bounded; a process left running is killed by handle.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/registrykeys.h"
#include "tests/common/tempfolder.h"
#include "tools/installerwriter.h"

namespace e2e {

inline constexpr DWORD kWaitMs = 20000;          // a window, a page, a box
inline constexpr DWORD kInstallWaitMs = 120000;  // a whole install

// Polls `condition` every 20 ms until it holds or `timeoutMs` has passed.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kWaitMs);

// ---------------------------------------------------------------- files

std::string SetupImagePath();   // the bare setup.exe of this build
std::string DemoProgramPath();  // orvdemo.exe of this build
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);  // the file's bytes as text; "" when missing
bool FileExists(const std::string& path);
std::int64_t FileSize(const std::string& path);  // -1 when missing
std::vector<std::uint8_t> BytesOf(const std::string& text);
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed);

// One file of an installer to build: its folder ("" or "\\sub"), name and bytes.
ArchiveFile FileOf(const std::string& folder, const std::string& name,
                   std::vector<std::uint8_t> data);

// An installer to build: the product, its files and licence.
struct InstallerPlan {
    ProductDescription product;
    std::vector<ArchiveFile> files;
    std::string licence;  // used when hasLicence
    bool hasLicence = false;
    bool store = false;           // no packing (big incompressible payloads)
    bool lzma = false;            // solid LZMA streams (compression = lzma)
    std::string password;         // non-empty: enciphered with it
    bool passwordChecked = true;  // the password check stored (else as another builder makes it)
    std::string stub;             // the bare program to build on; empty: this build's setup.exe
    bool otherBuilder = false;    // no extension record, as another builder writes it
};

// Builds the installer from the bare setup.exe at `path`. Empty on success,
// else the reason.
std::string BuildInstallerFile(const InstallerPlan& plan, const std::string& path);

// ---------------------------------------------------------------- registry

std::string ReadMachineValue(const std::string& key, const std::string& name);  // "" when missing

// What Windows renames and deletes when it restarts (PendingFileRenameOperations):
// pairs of names, source then target, the target empty for a delete.
std::vector<std::string> PendingFileRenames();
// True when `entries` hold the pair (source, target), with or without the
// "\??\" and "!" marks, letter case ignored; `target` "" for a delete.
bool HasPendingRename(const std::vector<std::string>& entries, const std::string& source,
                      const std::string& target);
// Keeps the list as found and puts it back at the end of the scope, so that
// no test leaves its entries for the next start of the prefix.
class PendingRenamesKept {
public:
    PendingRenamesKept();
    ~PendingRenamesKept();
    PendingRenamesKept(const PendingRenamesKept&) = delete;
    PendingRenamesKept& operator=(const PendingRenamesKept&) = delete;

private:
    std::vector<wchar_t> before_;
    bool existed_ = false;
};

// The screen DPI for programs started from now on (Wine reads its LogPixels
// as a program starts up, after CreateProcess has returned: keep the scope
// until the program shows a window); the old setting comes back at its end.
class ScreenDpi {
public:
    explicit ScreenDpi(int dpi);
    ~ScreenDpi();
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;

private:
    DWORD old_ = 0;
    bool had_ = false;
};

// ---------------------------------------------------------------- processes

class SetupProcess {
public:
    SetupProcess() = default;
    ~SetupProcess();  // kills the process if it still runs
    SetupProcess(const SetupProcess&) = delete;
    SetupProcess& operator=(const SetupProcess&) = delete;

    // Starts `exe` with the command-line arguments `arguments` (may be "").
    // With `suspended` the main thread waits for Resume.
    bool Start(const std::string& exe, const std::string& arguments, bool suspended = false);
    // Starts a whole command line as Windows starts a registered command
    // (an UninstallString): the program's name is found in it.
    bool StartCommandLine(const std::string& commandLine, bool suspended = false);
    void Resume();
    // Takes on the process that `parent` starts (an uninstaller that runs
    // its work from a copy of itself), once it runs; false when none does.
    bool AttachToChildOf(const SetupProcess& parent, DWORD timeoutMs = kWaitMs);
    DWORD Id() const { return processId_; }
    HANDLE Handle() const { return process_; }
    bool Running() const;
    // Waits for the process to end; its exit code in `code`.
    bool WaitForExit(DWORD timeoutMs = kWaitMs, DWORD* code = nullptr);
    void Kill();

    // A visible top-level window of this process with exactly this caption.
    HWND WaitForWindow(const std::string& caption, DWORD timeoutMs = kWaitMs) const;
    // The visible, unowned window of our own class: the wizard.
    HWND WaitForWizard(DWORD timeoutMs = kWaitMs) const;
    HWND FindWizard() const;
    // A visible message box of this process, or nullptr.
    HWND FindMessageBox() const;
    HWND WaitForMessageBox(DWORD timeoutMs = kWaitMs) const;

private:
    HANDLE process_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD processId_ = 0;
};

// Runs a whole command line to its end (services take up to 20 s a slot):
// its exit code, or 0xFFFFFFFF.
DWORD RunToEnd(const std::string& commandLine, DWORD timeoutMs = 180000);
// A variable of this process's environment; "" when unset.
std::string Environment(const char* name);

// ---------------------------------------------------------------- windows

// A descendant of `top` with this control id, or nullptr.
HWND Control(HWND top, int id);
std::string WindowText(HWND window);
void SetWindowTextRemote(HWND window, const std::string& text);
bool IsShown(HWND window);  // visible, with all its parents
bool IsEnabled(HWND window);
// Presses a button (or ticks a check box) without waiting for its handler,
// which may open a modal box. Waits a moment for the control to be shown and
// enabled; false when it stays hidden or disabled.
bool Click(HWND button);
bool IsChecked(HWND checkBox);
int ProgressPosition(HWND progressBar);

// The text of a message box (its static control 0xFFFF) and its caption.
struct MessageBoxInfo {
    std::string caption;
    std::string text;
};
MessageBoxInfo ReadMessageBox(HWND box);
// Presses IDOK, IDYES or IDNO of a message box.
void Answer(HWND box, int button);

// Bounds of `window` relative to `reference`'s client area.
RECT BoundsIn(HWND window, HWND reference);
// The height DrawText gives `text` wrapped to `width` in the program's font.
int WrappedTextHeight(const std::string& text, int width, bool bold);

// ---------------------------------------------------------------- tree view

// Items of a tree view in another process.
HTREEITEM TreeSelection(HWND tree);
HTREEITEM TreeRoot(HWND tree);
std::vector<HTREEITEM> TreeChildren(HWND tree, HTREEITEM item);  // expands the item first
HTREEITEM TreeParent(HWND tree, HTREEITEM item);
std::string TreeItemText(HWND tree, HTREEITEM item);
void TreeSelect(HWND tree, HTREEITEM item);

// ---------------------------------------------------------------- screenshots

// Saves the window as a 24-bit BMP named `name`.bmp in the folder given by
// the environment variable ORV_SCREENSHOTS, when it is set. Returns the path
// written, or "".
std::string SaveScreenshot(HWND window, const std::string& name);
// The same, into an explicit folder.
std::string SaveScreenshotTo(HWND window, const std::string& folder, const std::string& name);

}  // namespace e2e
