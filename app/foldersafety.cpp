#include "app/foldersafety.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

#include "cmfunit/folders.h"
#include "cmfunit/insidefolder.h"
#include "cmfunit/registry.h"
#include "cmfunit/unicode.h"
#include "cmfunit/systemcall.h"

namespace {

bool IsNameCharacter(unsigned char c) {
    // Wildcards would make the shell delete every match; the rest cannot
    // occur in a file name at all.
    if (c < 32) return false;
    switch (c) {
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case ':':
        return false;
    default:
        return true;
    }
}

std::string UpperCase(const std::string& s) { return UpperCaseText(s); }

// Splits at "\" and drops empty names (runs of "\" count as one).
std::vector<std::string> SplitNames(const std::string& s) {
    std::vector<std::string> names;
    std::string current;
    for (char c : s) {
        if (c == '\\') {
            if (!current.empty()) names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) names.push_back(current);
    return names;
}

// Canonical text split into its prefix ("C:" or "\\") and its names.
struct Parsed {
    bool ok = false;
    std::string prefix;
    std::vector<std::string> names;
};

Parsed Parse(const std::string& path) {
    Parsed p;
    std::string s = path;
    for (char& c : s)
        if (c == '/') c = '\\';
    std::string rest;
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        // "\\?\..." and "\\.\..." reach devices and skip Windows' own name
        // rules; no product is installed there.
        if (s.size() >= 3 && (s[2] == '?' || s[2] == '.')) return p;
        p.prefix = "\\\\";
        rest = s.substr(2);
    } else if (s.size() >= 3 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) &&
               s[1] == ':' && s[2] == '\\') {
        p.prefix = std::string(1, s[0]) + ":";
        rest = s.substr(3);
    } else {
        return p;  // relative, drive-relative or root-relative
    }
    for (unsigned char c : rest)
        if (!IsNameCharacter(c)) return p;
    for (std::string name : SplitNames(rest)) {
        // Windows drops trailing dots and blanks from each name, so
        // "Windows." and "Windows " are the Windows folder; a name made of
        // dots only ("." and "..") walks the tree and is refused.
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
        if (name.empty()) return p;
        p.names.push_back(UpperCase(name));
    }
    p.prefix = UpperCase(p.prefix);
    p.ok = true;
    return p;
}

std::string Join(const Parsed& p) {
    std::string s = p.prefix;
    for (std::size_t i = 0; i < p.names.size(); ++i) {
        if (i > 0 || p.prefix != "\\\\") s += '\\';
        s += p.names[i];
    }
    return s;
}

// Number of names a path needs below its prefix before it is more than a
// root: one below a drive, three below "\\" (server, share, folder).
std::size_t RootDepth(const Parsed& p) { return p.prefix == "\\\\" ? 2 : 0; }

bool IsAncestorOrSelf(const std::string& folder, const std::string& other) {
    if (other.size() < folder.size()) return false;
    if (other.compare(0, folder.size(), folder) != 0) return false;
    return other.size() == folder.size() || other[folder.size()] == '\\';
}

bool TextDeletable(const std::string& path, const std::vector<std::string>& protectedFolders) {
    Parsed p = Parse(path);
    if (!p.ok || p.names.size() <= RootDepth(p)) return false;
    std::string canonical = Join(p);
    for (const std::string& q : protectedFolders) {
        std::string guarded = CanonicalFolder(q);
        if (!guarded.empty() && IsAncestorOrSelf(canonical, guarded)) return false;
    }
    return true;
}

bool TextInside(const std::string& path, const std::string& parent) {
    std::string child = CanonicalFolder(path);
    std::string outer = CanonicalFolder(parent);
    return !child.empty() && !outer.empty() && child != outer && IsAncestorOrSelf(outer, child);
}

std::string LongForm(const std::string& path) {
    char buffer[kPathTextSize * 2];
    DWORD n = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) return {};
    return std::string(buffer, n);
}

// Windows 2000 and later.
const auto g_getFolderPath = LookUpSystemCall<HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR)>(
    "shell32.dll", "SHGetFolderPathA");

// The path with junctions and symbolic links resolved, where the system can
// say (Vista and later); empty otherwise.
std::string ResolvedForm(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string s = FinalPathOf(h);
    CloseHandle(h);
    return s;
}

// The path as given and, when it exists, the other names it goes by.
std::vector<std::string> Forms(const std::string& path) {
    std::vector<std::string> forms{path};
    for (const std::string& other : {LongForm(path), ResolvedForm(path)})
        if (!other.empty()) forms.push_back(other);
    return forms;
}

std::string ShellFolder(int csidl) {
    if (g_getFolderPath == nullptr) return {};
    char buffer[kPathTextSize];
    if (g_getFolderPath(nullptr, csidl, nullptr, 0, buffer) != S_OK) return {};
    return buffer;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string MachineValue(const char* name) {
    return ReadMachineString("Software\\Microsoft\\Windows\\CurrentVersion", name, "").ValueOr("");
}

std::string SystemWow64Folder() {
    char buffer[kPathTextSize];
    UINT n = GetSystemWow64DirectoryA(buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) return {};
    return std::string(buffer, n);
}

}  // namespace

std::string CanonicalFolder(const std::string& path) {
    Parsed p = Parse(path);
    return p.ok ? Join(p) : std::string();
}

bool IsDeletableFolder(const std::string& path, const std::vector<std::string>& protectedFolders) {
    return TextDeletable(path, protectedFolders);
}

bool IsDeletableInside(const std::string& path, const std::string& parent,
                       const std::vector<std::string>& protectedFolders) {
    return TextInside(path, parent) && TextDeletable(path, protectedFolders);
}

bool NamesSubkey(const std::string& name) { return !SplitNames(name).empty(); }

bool IsDeletableUserSoftwareKey(const std::string& relativeKey) {
    const std::vector<std::string> names = SplitNames(relativeKey);
    if (names.empty()) return false;
    const std::string first = UpperCase(names.front());
    for (const char* systemKey : {"CLASSES", "MICROSOFT", "POLICIES", "WOW6432NODE", "WINE"})
        if (first == systemKey) return false;
    return true;
}

std::vector<std::string> ProtectedFolders() {
    std::vector<std::string> found;
    auto add = [&found](const std::string& folder) {
        if (!folder.empty()) found.push_back(folder);
    };
    // What this program itself reads, and what the shell reports. A setting
    // of the wrong type adds nothing; the shell's own answer below still counts.
    add(GetWindowsPath());
    add(GetSystemPath());
    add(GetProgramFilesPath().ValueOr(""));
    add(GetAppDataPath().ValueOr(""));
    add(SystemWow64Folder());
    for (const char* name :
         {"ProgramFilesDir", "ProgramFilesDir (x86)", "ProgramW6432", "CommonFilesDir"})
        add(MachineValue(name));
    for (const char* name :
         {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot", "windir",
          "USERPROFILE", "APPDATA", "LOCALAPPDATA", "ProgramData", "ALLUSERSPROFILE", "PUBLIC"})
        add(Environment(name));
    for (int csidl : {CSIDL_WINDOWS,          CSIDL_SYSTEM,           CSIDL_SYSTEMX86,
                      CSIDL_PROGRAM_FILES,    CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
                      CSIDL_PROFILE,          CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL,
                      CSIDL_APPDATA,          CSIDL_LOCAL_APPDATA,    CSIDL_STARTMENU,
                      CSIDL_PROGRAMS,         CSIDL_STARTUP,          CSIDL_COMMON_DESKTOPDIRECTORY,
                      CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_APPDATA,   CSIDL_COMMON_STARTMENU,
                      CSIDL_COMMON_PROGRAMS,  CSIDL_COMMON_STARTUP})
        add(ShellFolder(csidl));
    std::vector<std::string> all;
    for (const std::string& folder : found)
        for (const std::string& form : Forms(folder)) all.push_back(form);
    return all;
}

std::string UserProfileFolder() { return ShellFolder(CSIDL_PROFILE); }

bool IsDeletableFolder(const std::string& path) {
    const std::vector<std::string> guarded = ProtectedFolders();
    for (const std::string& form : Forms(path))
        if (!TextDeletable(form, guarded)) return false;
    return true;
}

bool IsDeletableInside(const std::string& path, const std::string& parent) {
    if (!TextInside(path, parent)) return false;
    return IsDeletableFolder(path);
}
