/*
 * Builds test installers, runs them as separate processes and works their windows from outside, as
 * a user would. A plan becomes an installer file on disk, a process object starts it, and window
 * searches by process id lead to controls that are read with timed messages and pressed with
 * posted ones. Since the program under test runs at its own pace, waiting goes through one polling
 * loop, and a click returns before its effect is there. Registry settings shared with the rest of
 * the machine are saved by scoped objects and put back when those are destroyed.
 */
#include "tests/e2e/driver.h"

#include "app/controlids.h"

#include <algorithm>
#include <cstring>

#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace e2e {

namespace {

// The window class by which FindWizard tells the program's own windows from system dialogs.
constexpr char kOwnClass[] = "OrvalentWindow";

// The buffer starts out empty, so a window that has gone in the meantime gives "", which matches
// no class looked for here.
std::string ClassOf(HWND window) {
    char name[128] = "";
    GetClassNameA(window, name, sizeof(name));
    return name;
}

// Stays 0 when the window no longer exists, so such a window is not taken for one of the process
// searched for.
DWORD ProcessOf(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// An empty folder stays empty, which keeps the file name relative to the current directory;
// "shots" becomes "shots\", while "shots/" is left as it is.
std::string AppendSlash(const std::string& folder) {
    return folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder : folder + "\\";
}

struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// Returns TRUE even after a match, because a process may own several top-level windows and the
// callers choose among them.
BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<WindowSearch*>(param);
    if (ProcessOf(window) == s->pid) s->found.push_back(window);
    return TRUE;
}

struct ControlSearch {
    int id;
    HWND found;
};

// FALSE ends the enumeration, so the first control with the id wins. EnumChildWindows also visits
// children of children, so controls nested inside a page are found from the top window.
BOOL CALLBACK MatchControl(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<ControlSearch*>(param);
    if (GetDlgCtrlID(window) == s->id) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

std::vector<HWND> TopWindows(DWORD pid) {
    WindowSearch search{pid, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

// The condition is tested before the clock, so even a timeout of 0 tests it once. The timeout
// limits the polling, not the condition itself: one that sends a message to a busy window can hold
// the loop longer.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
}

// ---------------------------------------------------------------- files

std::string SetupImagePath() { return SETUP_EXE_PATH; }
std::string DemoProgramPath() { return ORVDEMO_EXE_PATH; }

// A path that cannot be opened leaves the stream failed, the write then does nothing, and the
// result is false.
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A missing file and an empty one both give an empty vector; BuildInstallerFile treats either as
// an unreadable stub.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A folder at the path answers false, just as a missing path does.
bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// -1 means the file cannot be queried, which keeps it apart from an empty file's 0. The high half
// is widened before the shift: high 1 and low 0 give 4294967296.
std::int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::vector<std::uint8_t> BytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Read in binary, so line ends stay as they are in the file.
std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

ArchiveFile FileOf(const std::string& folder, const std::string& name,
                   std::vector<std::uint8_t> data) {
    ArchiveFile file;
    file.relativeFolder = folder;
    file.fileName = name;
    file.data = std::move(data);
    return file;
}

// The same seed gives the same bytes on every run, as the standard fixes the output of mt19937.
// Only whole groups of four are filled: with a count of 6, bytes 4 and 5 stay zero.
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        const std::uint32_t v = generator();
        bytes[i] = static_cast<std::uint8_t>(v);
        bytes[i + 1] = static_cast<std::uint8_t>(v >> 8);
        bytes[i + 2] = static_cast<std::uint8_t>(v >> 16);
        bytes[i + 3] = static_cast<std::uint8_t>(v >> 24);
    }
    return bytes;
}

// Returns "" on success and otherwise the problem in words, so callers test for an empty string.
std::string BuildInstallerFile(const InstallerPlan& plan, const std::string& path) {
    const std::string stubPath = plan.stub.empty() ? SetupImagePath() : plan.stub;
    const std::vector<std::uint8_t> stub = ReadBytes(stubPath);
    if (stub.empty()) return "cannot read " + stubPath;
    ArchiveOptions options;
    options.store = plan.store;
    options.solid = plan.lzma;
    options.password = plan.password;
    // BuildArchive fills in the salt and the solid directory, so it has to run before the settings
    // that record them are completed.
    PasswordSalt salt;
    ArchiveWriter::SolidDirectory solid;
    const std::vector<std::uint8_t> archive =
        BuildArchive(plan.files, options, nullptr, &salt, &solid);
    TInstallSettings settings = MakeSettings(plan.product, plan.hasLicence);
    if (plan.lzma) NameSolidDirectory(*TaggedExtension(settings), solid);
    // The archive gets the password in any case; the settings are sealed with it only when the
    // plan asks for a checked password. The salt must be the one the archive was built with.
    if (!plan.password.empty() && plan.passwordChecked) SealPassword(settings, plan.password, salt);
    // Comes after the steps that change the settings, so nothing they may have put into this field
    // survives.
    if (plan.otherBuilder) std::memset(settings.Reserved5, 0, sizeof settings.Reserved5);
    if (!WriteBytes(
            path, AssembleInstaller(stub, archive, plan.hasLicence ? plan.licence : "", settings)))
        return "cannot write " + path;
    return {};
}

// ---------------------------------------------------------------- registry

std::string ReadMachineValue(const std::string& key, const std::string& name) {
    // A missing key, a missing value, a value of another type and one too long for the buffer all
    // come back as "".
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return {};
    char data[2048];
    DWORD size = sizeof(data), type = 0;
    std::string value;
    // The size counts the terminating NUL if one was stored, and it is cut off: "abc" stored with
    // its NUL has size 4 and yields 3 characters. A value stored without it is kept whole.
    if (RegQueryValueExA(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        value.assign(data, size > 0 && data[size - 1] == '\0' ? size - 1 : size);
    RegCloseKey(handle);
    return value;
}

namespace {

// Windows keeps here the file renames and deletes to carry out at the next start, as pairs of
// source and target; an empty target means delete.
const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char kPendingRenames[] = "PendingFileRenameOperations";

// The value's UTF-16 units, read wide: an "A" read of a multi-string the
// program's UTF-8 processes wrote does not come back whole under Wine.
// False when it is missing.
bool ReadPendingUnits(std::vector<wchar_t>& units) {
    units.clear();
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Copying char by char widens the name correctly because it is plain ASCII; the -1 leaves out
    // the array's NUL.
    const std::wstring name(kPendingRenames, kPendingRenames + sizeof kPendingRenames - 1);
    DWORD size = 0;
    // With no buffer the call only reports the size in bytes.
    bool found =
        RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        // The spare unit keeps the buffer from being empty when the value has no data: a null
        // pointer would turn the second call into another size query. It is dropped again below.
        units.resize(size / sizeof(wchar_t) + 1);
        found = RegQueryValueExW(key, name.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(units.data()), &size) == ERROR_SUCCESS;
        units.resize(size / sizeof(wchar_t));
    }
    RegCloseKey(key);
    return found;
}

std::string PlainName(std::string name) {
    if (!name.empty() && name[0] == '!') name.erase(0, 1);
    if (name.rfind("\\??\\", 0) == 0) name.erase(0, 4);
    return name;
}

}  // namespace

std::vector<std::string> PendingFileRenames() {
    std::vector<wchar_t> units;
    // The result can be ignored: a missing value leaves no units, and the list comes out empty.
    ReadPendingUnits(units);
    // REG_MULTI_SZ: strings one after the other, each with its NUL; an
    // empty string (a delete's target) is a NUL alone.
    std::vector<std::string> entries;
    // For a delete of "a" the units are a, NUL, NUL, NUL. The loop reads "a" at 0, "" at 2 and ""
    // at 3; three entries with an empty last one lose that one, leaving the pair "a", "".
    std::size_t at = 0;
    while (at < units.size()) {
        std::size_t end = at;
        while (end < units.size() && units[end] != L'\0') ++end;
        const int length = static_cast<int>(end - at);
        // Three bytes for a UTF-16 unit are enough even for UTF-8, where a surrogate pair takes
        // four for its two units. For an empty string the conversion returns 0, and the entry
        // shrinks to "".
        std::string entry(static_cast<std::size_t>(length) * 3, '\0');
        entry.resize(static_cast<std::size_t>(WideCharToMultiByte(
            CP_ACP, 0, units.data() + at, length, entry.data(), length * 3, nullptr, nullptr)));
        entries.push_back(std::move(entry));
        at = end + 1;
    }
    // The list's own final NUL reads as one empty string too many.
    if (entries.size() % 2 == 1 && entries.back().empty()) entries.pop_back();
    return entries;
}

// Only the list's entries are stripped, so source and target must be given as plain paths; an
// empty target looks for a delete. Case is ignored, as in Windows file names.
bool HasPendingRename(const std::vector<std::string>& entries, const std::string& source,
                      const std::string& target) {
    // Every place, not every second one: a list that another run left with
    // an odd number of strings must not hide the pairs after it.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        if (lstrcmpiA(PlainName(entries[i]).c_str(), source.c_str()) == 0 &&
            lstrcmpiA(PlainName(entries[i + 1]).c_str(), target.c_str()) == 0)
            return true;
    return false;
}

// Create this before the run that may schedule renames and let it outlive that run, so that the
// machine's own list comes back unchanged.
PendingRenamesKept::PendingRenamesKept() { existed_ = ReadPendingUnits(before_); }

PendingRenamesKept::~PendingRenamesKept() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    // A value that was there but empty is different from none at all, so the flag decides between
    // writing back and deleting, not the length. The units go back raw, with the NULs they were
    // read with.
    if (existed_) {
        const std::wstring name(kPendingRenames, kPendingRenames + sizeof kPendingRenames - 1);
        RegSetValueExW(key, name.c_str(), 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(before_.data()),
                       static_cast<DWORD>(before_.size() * sizeof(wchar_t)));
    } else {
        RegDeleteValueA(key, kPendingRenames);
    }
    RegCloseKey(key);
}

// ---------------------------------------------------------------- processes

SetupProcess::~SetupProcess() {
    // Killing comes first, as it needs the process handle closed below. The handles are tested
    // separately because AttachToChildOf obtains only the process.
    if (Running()) Kill();
    if (thread_) CloseHandle(thread_);
    if (process_) CloseHandle(process_);
}

// The quotes keep a path with spaces in one piece. Arguments are passed on as given, so a caller
// quotes those that need it.
bool SetupProcess::Start(const std::string& exe, const std::string& arguments, bool suspended) {
    return StartCommandLine("\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments),
                            suspended);
}

DWORD RunToEnd(const std::string& commandLine, DWORD timeoutMs) {
    SetupProcess process;
    // This value stands both for a program that did not start and for one still running at the
    // timeout; in the latter case the destructor of the local object kills it.
    DWORD code = 0xFFFFFFFF;
    if (process.StartCommandLine(commandLine)) process.WaitForExit(timeoutMs, &code);
    return code;
}

std::string Environment(const char* name) {
    char buffer[512];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    // On success the length leaves out the NUL; for a buffer too small it is the size needed, at
    // least 512 here. So an unset variable and one too long both give "".
    return length != 0 && length < sizeof buffer ? std::string(buffer, length) : "";
}

bool SetupProcess::StartCommandLine(const std::string& commandLine, bool suspended) {
    // CreateProcess takes a writable command line, hence the copy.
    std::string line = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE,
                        suspended ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &info))
        return false;
    // The object owns both handles from here on and closes them in its destructor. Use one object
    // for one process: a second start would overwrite them.
    process_ = info.hProcess;
    thread_ = info.hThread;
    processId_ = info.dwProcessId;
    return true;
}

bool SetupProcess::AttachToChildOf(const SetupProcess& parent, DWORD timeoutMs) {
    DWORD child = 0;
    WaitUntil(
        [&] {
            const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            PROCESSENTRY32 entry{};
            // Process32First fails unless the size is set beforehand.
            entry.dwSize = sizeof entry;
            // The first process in the snapshot that names the parent's id is taken. The parent
            // may have ended already, since the entry keeps the id it was created under.
            for (BOOL more = Process32First(snapshot, &entry); more && child == 0;
                 more = Process32Next(snapshot, &entry))
                if (entry.th32ParentProcessID == parent.processId_) child = entry.th32ProcessID;
            CloseHandle(snapshot);
            return child != 0;
        },
        timeoutMs);
    if (child == 0) return false;
    // Rights for waiting, for reading the exit code and for Kill. No thread handle is obtained, so
    // Resume has no effect on a process attached this way.
    process_ =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, child);
    processId_ = child;
    return process_ != nullptr;
}

void SetupProcess::Resume() {
    if (thread_) ResumeThread(thread_);
}

bool SetupProcess::Running() const {
    // A zero timeout only asks for the state; an object that never started a process counts as not
    // running.
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// On a timeout the code is left untouched, so callers set it beforehand to a value the program
// would not return.
bool SetupProcess::WaitForExit(DWORD timeoutMs, DWORD* code) {
    if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
    if (code) GetExitCodeProcess(process_, code);
    return true;
}

void SetupProcess::Kill() {
    if (!process_) return;
    TerminateProcess(process_, 99);
    // TerminateProcess only begins the ending. Without this wait the program's files could still
    // be in use when a test deletes its folder.
    WaitForSingleObject(process_, 5000);
}

HWND SetupProcess::WaitForWindow(const std::string& caption, DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            // The windows are listed afresh on each poll, since the one wanted may be created at
            // any moment. The caption must match in full.
            for (HWND window : TopWindows(processId_))
                if (IsWindowVisible(window) && WindowText(window) == caption) {
                    found = window;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

HWND SetupProcess::FindWizard() const {
    // The wizard is the window with the Next button: the start-up check's
    // progress window is of the same class and comes first when the check is slow.
    for (HWND window : TopWindows(processId_))
        if (IsWindowVisible(window) && ClassOf(window) == kOwnClass &&
            !GetWindow(window, GW_OWNER) && Control(window, ids::next))
            return window;
    return nullptr;
}

HWND SetupProcess::WaitForWizard(DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindWizard()) != nullptr; }, timeoutMs);
    // Shown is not yet ready: the first page is laid out and its buttons set
    // before the program first waits for input.
    if (found) WaitForInputIdle(process_, timeoutMs);
    return found;
}

// "#32770" is the system's class for dialogs in general, so another visible dialog of the process
// is found too.
HWND SetupProcess::FindMessageBox() const {
    for (HWND window : TopWindows(processId_))
        if (IsWindowVisible(window) && ClassOf(window) == "#32770") return window;
    return nullptr;
}

HWND SetupProcess::WaitForMessageBox(DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindMessageBox()) != nullptr; }, timeoutMs);
    return found;
}

namespace {
constexpr char kDesktopKey[] = "Control Panel\\Desktop";
constexpr char kLogPixels[] = "LogPixels";
}  // namespace

// Writes the user's screen scale, where 96 is 100 % and 144 is 150 %. Programs read it as they
// start, so this object must exist before the process does.
ScreenDpi::ScreenDpi(int dpi) {
    DWORD size = sizeof(old_);
    had_ = RegGetValueA(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, RRF_RT_REG_DWORD, nullptr,
                        &old_, &size) == ERROR_SUCCESS;
    const DWORD value = static_cast<DWORD>(dpi);
    RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, REG_DWORD, &value, sizeof(value));
}

// A value that was not there before is deleted rather than set to some default.
ScreenDpi::~ScreenDpi() {
    if (had_)
        RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, kLogPixels, REG_DWORD, &old_, sizeof(old_));
    else
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kDesktopKey, kLogPixels);
}

// ---------------------------------------------------------------- windows

HWND Control(HWND top, int id) {
    // The top window must not be null: EnumChildWindows would then go through the top-level
    // windows of the desktop. Null comes back when no control has the id.
    ControlSearch search{id, nullptr};
    EnumChildWindows(top, MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Asks with WM_GETTEXT because GetWindowText does not fetch a control's text from another process;
// the system copies the text across.
std::string WindowText(HWND window) {
    char text[4096] = "";
    DWORD_PTR length = 0;
    // Generous: an emulated 32-bit program answers slowly. Not SMTO_ABORTIFHUNG:
    // a program busy for a few seconds (an emulated start on a loaded machine)
    // counts as hung and would answer "" at once. The answer is not trusted
    // beyond the buffer: a call that timed out leaves it unset.
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text),
                             SMTO_NORMAL, 30000, &length))
        return {};
    // The reported length is capped at 4095, and strnlen stops earlier at a NUL.
    return std::string(text, strnlen(text, std::min<std::size_t>(length, sizeof text - 1)));
}

void SetWindowTextRemote(HWND window, const std::string& text) {
    DWORD_PTR result = 0;
    // Sent, not posted, so that a click made afterwards finds the new text already in place.
    SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                        30000, &result);
}

bool IsShown(HWND window) { return window && IsWindowVisible(window); }

bool IsEnabled(HWND window) { return window && IsWindowEnabled(window); }

bool Click(HWND button) {
    // A handler may still be showing or enabling it (slowly, when emulated).
    if (!WaitUntil([&] { return IsShown(button) && IsEnabled(button); })) return false;
    // Posted because the handler may open a modal box, and a sent message would not return until
    // it was closed. True means only that the click is queued; callers wait for its effect.
    return PostMessageA(button, BM_CLICK, 0, 0) != 0;
}

bool IsChecked(HWND checkBox) {
    // A timeout leaves 0, which reads as unchecked.
    DWORD_PTR state = 0;
    SendMessageTimeoutA(checkBox, BM_GETCHECK, 0, 0, SMTO_NORMAL, 30000, &state);
    return state == BST_CHECKED;
}

int ProgressPosition(HWND progressBar) {
    DWORD_PTR position = 0;
    SendMessageTimeoutA(progressBar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 30000, &position);
    return static_cast<int>(position);
}

MessageBoxInfo ReadMessageBox(HWND box) {
    return {WindowText(box), WindowText(GetDlgItem(box, 0xFFFF))};
}

void Answer(HWND box, int button) {
    // Sends what the dialog would get from its own button: the id in the low word and BN_CLICKED,
    // which is 0, in the high one. Being posted, it returns before the box has closed.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

RECT BoundsIn(HWND window, HWND reference) {
    RECT rect;
    GetWindowRect(window, &rect);
    // Null stands for the screen, and the rectangle is passed as its two corner points. A corner
    // at 110,220 with the reference's client area starting at 100,200 becomes 10,20.
    MapWindowPoints(nullptr, reference, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int WrappedTextHeight(const std::string& text, int width, bool bold) {
    LOGFONTA font{};
    // Negative asks for the height of the characters themselves, without the leading a positive
    // value would include.
    font.lfHeight = -11;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    HFONT handle = CreateFontIndirectA(&font);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, handle);
    RECT rect{0, 0, width, 0};
    // DT_CALCRECT draws nothing and only moves the bottom edge to fit the wrapped text. With
    // DT_NOPREFIX an ampersand is measured as a character.
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    // The font must be out of the device context before it can be deleted.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(handle);
    return rect.bottom - rect.top;
}

// ---------------------------------------------------------------- tree view

namespace {

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stays 0 on a timeout, which the tree functions below read as no such item.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 30000, &result);
    return static_cast<LRESULT>(result);
}

}  // namespace

// The handle belongs to the tree's process; here it is only a token to hand back to the same tree.
HTREEITEM TreeSelection(HWND tree) {
    return reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

HTREEITEM TreeRoot(HWND tree) {
    return reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
}

std::vector<HTREEITEM> TreeChildren(HWND tree, HTREEITEM item) {
    // Expanding comes first because a tree may add a branch's children only when it is opened.
    Send(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    std::vector<HTREEITEM> children;
    for (auto child = reinterpret_cast<HTREEITEM>(
             Send(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
         child; child = reinterpret_cast<HTREEITEM>(
                    Send(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child))))
        children.push_back(child);
    return children;
}

HTREEITEM TreeParent(HWND tree, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(
        Send(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
}

std::string TreeItemText(HWND tree, HTREEITEM item) {
    // The item record and its text buffer must live in the tree's process.
    DWORD pid = ProcessOf(tree);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return {};
    constexpr SIZE_T kText = 512;
    // One block holds the record with the text right behind it. The record has this driver's
    // layout, so the tree's process must have the same pointer size.
    auto* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, sizeof(TVITEMA) + kText,
                                                     MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::string text;
    if (remote) {
        TVITEMA record{};
        record.mask = TVIF_TEXT;
        record.hItem = item;
        // An address in the tree's process, where the control will write; it means nothing to this
        // one.
        record.pszText = remote + sizeof(TVITEMA);
        record.cchTextMax = kText;
        WriteProcessMemory(process, remote, &record, sizeof(record), nullptr);
        if (Send(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(remote))) {
            char buffer[kText] = "";
            // Reading one byte less than the buffer keeps its last byte 0, so the text is
            // terminated whatever was copied.
            ReadProcessMemory(process, remote + sizeof(TVITEMA), buffer, kText - 1, nullptr);
            text = buffer;
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

void TreeSelect(HWND tree, HTREEITEM item) {
    Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

// ---------------------------------------------------------------- screenshots

std::string SaveScreenshotTo(HWND window, const std::string& folder, const std::string& name) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return {};
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Let the window finish painting first.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(150);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A positive height stores the rows from the bottom up, the order a BMP file has, so the
    // pixels can be written unchanged.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    // The pixels belong to the bitmap, so it is deleted only after the file has been written.
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The window as it is on the screen (PrintWindow of another process's
    // window does not reach its children everywhere).
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    // Rows of a bitmap are padded to a multiple of 4 bytes: a width of 101 needs 303 bytes and
    // takes 304.
    const int stride = ((width * 3) + 3) & ~3;
    const std::string path = AppendSlash(folder) + name + ".bmp";
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // At 24 bits a pixel there is no colour table, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * height);
    info.bmiHeader.biSizeImage = static_cast<DWORD>(stride * height);
    bool written = false;
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        // The chain stops at the first write that falls short, and the caller then gets an empty
        // path.
        written = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
                  std::fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out) == 1 &&
                  std::fwrite(bits, 1, static_cast<size_t>(stride * height), out) ==
                      static_cast<size_t>(stride * height);
        std::fclose(out);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written ? path : std::string();
}

std::string SaveScreenshot(HWND window, const std::string& name) {
    char folder[MAX_PATH];
    const DWORD got = GetEnvironmentVariableA("ORV_SCREENSHOTS", folder, MAX_PATH);
    // Screenshots are optional: with the variable unset, or too long for the buffer, nothing is
    // saved and "" is returned.
    if (got == 0 || got >= MAX_PATH) return {};
    CreateDirectoryA(folder, nullptr);
    return SaveScreenshotTo(window, folder, name);
}

}  // namespace e2e
