#include "cmfunit/insidefolder.h"

#include "cmfunit/systemcall.h"
#include "cmfunit/text.h"
#include "cmfunit/unicode.h"

namespace {

// Vista and later.
const auto g_finalPath = LookUpSystemCall<DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD)>(
    "kernel32.dll", "GetFinalPathNameByHandleA");
const auto g_setInfo =
    LookUpSystemCall<BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)>(
        "kernel32.dll", "SetFileInformationByHandle");

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNoFollow = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

std::string RealPlace(const std::string& path) {
    const HANDLE h =
        CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, kNoFollow, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string real = FinalPathOf(h);
    CloseHandle(h);
    return real;
}

bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::string FinalPathOf(HANDLE handle) {
    char path[kPathTextSize * 2];
    const DWORD n = g_finalPath ? g_finalPath(handle, path, sizeof path, 0) : 0;
    if (n == 0 || n >= sizeof path) return {};
    // "\\?\C:\..." and "\\?\UNC\server\...".
    if (n > 8 && CompareStringA(LOCALE_INVARIANT, 0, path, 8, "\\\\?\\UNC\\", 8) == CSTR_EQUAL)
        return "\\" + std::string(path + 7, n - 7);
    const std::size_t skip = n > 4 && path[2] == '?' ? 4 : 0;
    return std::string(path + skip, n - skip);
}

bool DeleteOnClose(HANDLE handle) {
    FILE_DISPOSITION_INFO gone{TRUE};
    return g_setInfo != nullptr && g_setInfo(handle, FileDispositionInfo, &gone, sizeof gone);
}

bool SetAttributesThroughHandle(HANDLE handle, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return g_setInfo != nullptr && g_setInfo(handle, FileBasicInfo, &basic, sizeof basic);
}

bool InsideFolder::Open(const std::string& folder) {
    Trust(folder);
    if (real_.empty()) return g_finalPath == nullptr;
    const std::string real = real_;
    real_.clear();
    const std::size_t cut = given_.rfind('\\');
    if (cut == std::string::npos) return false;
    const std::string parent = RealPlace(given_.substr(0, cut + 1));
    if (parent.empty()) return false;
    // The folder's own name may be given in its short form.
    std::string expected = parent;
    if (expected.back() != '\\') expected += '\\';
    expected += given_.substr(cut + 1);
    char longForm[kPathTextSize * 2];
    const DWORD n = GetLongPathNameA(expected.c_str(), longForm, sizeof longForm);
    if (!SameText(real, expected) && !(n > 0 && n < sizeof longForm && SameText(real, longForm)))
        return false;
    real_ = real;
    return true;
}

void InsideFolder::Trust(const std::string& folder) {
    given_ = folder;
    while (!given_.empty() && given_.back() == '\\') given_.pop_back();
    real_ = RealPlace(given_);
}

bool InsideFolder::Holds(const std::string& path) const {
    const std::size_t n = given_.size();
    return path.size() >= n && (path.size() == n || path[n] == '\\') &&
           SameText(std::string_view(path).substr(0, n), given_);
}

bool InsideFolder::Check(HANDLE handle, const std::string& path) const {
    if (real_.empty()) return true;
    return Holds(path) && SameText(FinalPathOf(handle),
                                   Concat({real_, std::string_view(path).substr(given_.size())}));
}

InsideFolder::Outcome InsideFolder::Delete(const std::string& path) const {
    const HANDLE h =
        CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                    nullptr, OPEN_EXISTING, kNoFollow, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Outcome::Missing
                                                                              : Outcome::Failed;
    }
    if (!Check(h, path)) {
        CloseHandle(h);
        return Outcome::Elsewhere;
    }
    // A read-only file refuses the delete until its attributes are cleared;
    // asking for them first would cost more than the delete (under Wine four
    // times as much). Before Vista nothing deletes through a handle: Failed,
    // and the caller's way for files in use deletes by name.
    BOOL done = DeleteOnClose(h);
    if (!done && GetLastError() == ERROR_ACCESS_DENIED &&
        SetAttributesThroughHandle(h, FILE_ATTRIBUTE_NORMAL))
        done = DeleteOnClose(h);
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return done ? Outcome::Deleted : Outcome::Failed;
}

bool InsideFolder::DeleteBelow(const std::string& folder, std::vector<std::string>& links) const {
    std::string path = folder + "\\*";
    const std::size_t base = path.size() - 1;
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return true;
    bool done = true;
    do {
        if (IsDots(found.cFileName)) continue;
        path.replace(base, std::string::npos, found.cFileName);
        const DWORD attributes = found.dwFileAttributes;
        const std::size_t linksBefore = links.size();
        // A link is never listed through: only its own name may go.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !DeleteBelow(path, links)) {
            done = false;
            continue;
        }
        switch (Delete(path)) {
        case Outcome::Elsewhere:
            links.push_back(path);
            break;
        case Outcome::Failed:
            // A folder that keeps a link below it stays for that alone.
            done &= links.size() != linksBefore;
            break;
        default:
            break;
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return done;
}

bool InsideFolder::DeleteAll(std::vector<std::string>& links) const {
    if (!DeleteBelow(given_, links)) return false;
    const Outcome outcome = Delete(given_);
    return outcome != Outcome::Failed || !links.empty();
}
