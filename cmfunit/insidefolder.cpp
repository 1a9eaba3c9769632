#include "cmfunit/insidefolder.h"

#include "cmfunit/systemcall.h"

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
    if (g_finalPath == nullptr) return {};
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = g_finalPath(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(n + 1);
    }
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

bool DeleteOnClose(HANDLE handle) {
    FILE_DISPOSITION_INFO gone{TRUE};
    return g_setInfo != nullptr && g_setInfo(handle, FileDispositionInfo, &gone, sizeof gone);
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool InsideFolder::Open(const std::string& folder) {
    given_ = folder;
    while (!given_.empty() && given_.back() == '\\') given_.pop_back();
    real_.clear();
    if (g_finalPath == nullptr) return true;
    const std::size_t cut = given_.rfind('\\');
    if (cut == std::string::npos) return false;
    const std::string parent = RealPlace(given_.substr(0, cut + 1));
    const std::string real = RealPlace(given_);
    if (parent.empty() || real.empty()) return false;
    // The folder's own name may be given in its short form.
    std::string expected = parent;
    if (expected.back() != '\\') expected += '\\';
    expected += given_.substr(cut + 1);
    char longForm[MAX_PATH * 2];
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

bool InsideFolder::Check(HANDLE handle, const std::string& path) const {
    if (real_.empty()) return true;
    if (path.size() < given_.size() || !SameText(path.substr(0, given_.size()), given_) ||
        (path.size() > given_.size() && path[given_.size()] != '\\'))
        return false;
    return SameText(FinalPathOf(handle), real_ + path.substr(given_.size()));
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
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != FALSE;
    BOOL done = FALSE;
    if (g_setInfo == nullptr) {
        // Before Vista: nothing deletes through a handle.
        CloseHandle(h);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        done = known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? RemoveDirectoryA(path.c_str())
                   : DeleteFileA(path.c_str());
        return done ? Outcome::Deleted : Outcome::Failed;
    }
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        g_setInfo(h, FileBasicInfo, &basic, sizeof basic);
    }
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
