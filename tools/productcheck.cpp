/*
 * Checks a product description and gathers what an installer needs from it: the file list with
 * sizes and attributes, the licence text, the icon and the version number. PrepareProduct checks
 * the texts, then lists the files folder, then judges the names that must be among those files,
 * since they need the finished list. Its helpers return false with a message in `error`, which it
 * copies into a list of problems before going on. CheckProduct does the same work and keeps just
 * the verdict. Paths inside the product use backslashes, and a subfolder is held with a leading
 * one.
 */
#include "tools/productcheck.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "payload/entrypath.h"
#include "payload/productid.h"
#include "payload/settings.h"
#include "tools/utf8text.h"
#include "tools/failure.h"

namespace fs = std::filesystem;

// relativeFolder is empty at the top or begins with a backslash, which is dropped: \docs and
// readme.txt give docs\readme.txt. This is the form in which PrepareProduct looks up main_exe,
// services and shortcuts.
std::string DisplayPath(const SourceFile& f) {
    return f.relativeFolder.empty() ? f.name : f.relativeFolder.substr(1) + "\\" + f.name;
}

// The file's last write time as days since 30 December 1899, in whole seconds; midnight UTC on 1
// January 2000 gives 36526.0. A time that cannot be read gives kFixedOleDate rather than an error.
double OleDateOf(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec) return kFixedOleDate;
    const auto sys = std::chrono::file_clock::to_sys(t);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    return static_cast<double>(seconds) / 86400.0 + 25569.0;  // 25569: 1 January 1970
}

namespace {

bool CheckUtf8(const std::string& text, const std::string& what, std::string& error) {
    if (!IsUtf8(text)) return Fail(error, what + " " + Quote(text) + " is not UTF-8 text");
    return true;
}

// A slot holds bytes: a character of UTF-8 text takes one to four of them.
bool FitsSlot(const std::string& text, std::size_t capacity, const std::string& what,
              std::string& error) {
    if (text.size() > capacity) {
        return Fail(error, what + " " + Quote(text) + " is " + std::to_string(text.size()) +
                               " bytes long in UTF-8; at most " + std::to_string(capacity) +
                               " fit");
    }
    return true;
}

// Where a file lands, counted in the UTF-16 units Windows counts in: the
// product's folder and the file's path below it must leave room for a base
// folder such as "C:\Program Files (x86)" within the 259 units a path may
// have.
constexpr std::size_t kMaxInstalledPath = 200;

bool FitsPath(const std::string& defaultFolder, const SourceFile& f, std::string& error) {
    // defaultFolder brings its own leading backslash: \Maker\Product with docs\readme.txt makes
    // \Maker\Product\docs\readme.txt, 30 units.
    const std::string path = defaultFolder + "\\" + DisplayPath(f);
    const std::size_t units = Utf8ToUtf16(path).size();
    if (units > kMaxInstalledPath) {
        return Fail(error, "the path " + Quote(path) + " is " + std::to_string(units) +
                               " characters long; with the folder it is installed into it "
                               "would pass the 259 that Windows allows (at most " +
                               std::to_string(kMaxInstalledPath) + " here)");
    }
    return true;
}

// The cast matters where char is signed: the bytes of non-ASCII UTF-8 text would be negative there
// and count as below 32.
bool HasControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// A single file or folder name as the program creates it (the rule it
// applies to every archive entry), and that Windows keeps as written.
bool CheckName(const std::string& name, const std::string& what, std::string& error) {
    switch (CheckPlainName(name)) {
    case NameFault::None:
        break;
    case NameFault::Empty:
        return Fail(error, what + ": an empty name");
    case NameFault::DotName:
        return Fail(error, what + ": the name " + Quote(name) + " is not allowed");
    case NameFault::Control:
        return Fail(error, what + " " + Quote(name) + " holds a control character");
    case NameFault::Reserved:
        return Fail(error, what + " " + Quote(name) +
                               " holds a character Windows reserves (< > : \" / \\ | ? *)");
    case NameFault::Device:
        return Fail(error, what + " " + Quote(name) + " is a Windows device name");
    }
    // back() needs a name that is not empty, which the Empty case above has ensured.
    if (name.back() == '.' || name.back() == ' ') {
        return Fail(error,
                    what + " " + Quote(name) + " ends in a dot or blank, which Windows drops");
    }
    return FitsSlot(name, 255, what, error);
}

// "a\b\c": every part a valid name.
bool CheckRelativePath(const std::string& path, const std::string& what, std::string& error) {
    if (path.empty()) return Fail(error, what + ": an empty name");
    std::size_t start = 0;
    for (;;) {
        // For the last part `end` is npos, and npos - start is still long enough to take the rest.
        // A doubled or trailing backslash yields an empty part, which goes to CheckName like any
        // other.
        const std::size_t end = path.find('\\', start);
        if (!CheckName(path.substr(start, end - start), what + " " + Quote(path), error))
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// "\a\b": a backslash, then a relative path.
bool CheckRootedFolder(const std::string& folder, const std::string& what, std::string& error) {
    if (folder.empty() || folder.front() != '\\') {
        return Fail(error, what + " " + Quote(folder) +
                               " must begin with a backslash, like \\Maker\\Product");
    }
    return CheckRelativePath(folder.substr(1), what, error);
}

std::uint8_t AttributesOf(const fs::path& path) {
    std::error_code ec;
    const fs::perms p = fs::status(path, ec).permissions();
    // Read-only when the owner may not write; when the status cannot be read, the archive
    // attribute alone.
    if (!ec && (p & fs::perms::owner_write) == fs::perms::none) return kAttrReadOnly | kAttrArchive;
    return kAttrArchive;
}

// Files of `folder`, sorted by name, then each subfolder's, sorted by name.
bool GatherFolder(const fs::path& folder, const std::string& relative,
                  std::vector<SourceFile>& files, std::string& error) {
    // Appends to `files` as it goes and returns at the first problem, so after false the list may
    // be partial. `relative` is empty for the top folder, and \docs or \docs\img below it.
    std::error_code ec;
    std::vector<std::pair<std::string, fs::directory_entry>> items;
    // The error_code forms report a listing failure without throwing; a failed increment ends the
    // loop with ec set, and the test after the loop tells this from a normal end.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto u8 = it->path().filename().u8string();
        items.emplace_back(std::string(u8.begin(), u8.end()), *it);
    }
    if (ec) return Fail(error, "cannot list the folder " + folder.string() + ": " + ec.message());
    // Directory order depends on the file system; sorting by bytes gives the same list for the
    // same tree.
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::set<std::string> seen;  // Windows names ignore letter case
    std::vector<std::pair<std::string, fs::path>> folders;
    for (const auto& [utf8, item] : items) {
        const std::string& name = utf8;
        const std::string what = relative.empty() ? "file" : "file in " + Quote(relative);
        if (!CheckUtf8(name, "the name", error)) return false;
        if (!CheckName(name, what, error)) return false;
        // Files and folders share the set, so a file docs and a folder Docs clash as well. Each
        // folder has its own set: equal names in different folders are fine.
        if (!seen.insert(FoldCase(name)).second) {
            return Fail(error, "the names in folder " + Quote(relative.empty() ? "\\" : relative) +
                                   " clash on Windows, which ignores letter case: " + Quote(name));
        }
        // is_symlink looks at the entry itself, is_directory and is_regular_file at what it points
        // to: a link to a file is taken as that file, a link to a folder is refused, and a
        // dangling link fails as not regular.
        const bool link = item.is_symlink(ec);
        if (item.is_directory(ec)) {
            if (link)
                return Fail(error, Quote(item.path().string()) +
                                       " is a link to a folder; copy the folder instead");
            // Kept for later, so that the files of this folder precede those of its subfolders.
            folders.emplace_back(name, item.path());
            continue;
        }
        if (!item.is_regular_file(ec)) {
            return Fail(error, Quote(item.path().string()) + " is not a regular file");
        }
        SourceFile f;
        f.path = item.path();
        f.name = name;
        f.relativeFolder = relative;
        f.size = fs::file_size(f.path, ec);
        if (ec) return Fail(error, "cannot read the size of " + f.path.string());
        f.attributes = AttributesOf(f.path);
        files.push_back(std::move(f));
    }
    for (const auto& [name, path] : folders) {
        // Adds the leading backslash that DisplayPath counts on: an empty `relative` and docs give
        // \docs.
        const std::string sub = relative + "\\" + name;
        if (!FitsSlot(sub, 255, "the folder", error)) return false;
        if (!GatherFolder(path, sub, files, error)) return false;
    }
    return true;
}

bool ReadLicence(const std::string& path, std::string& licence, std::string& error) {
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in) return Fail(error, "the licence file " + Quote(path) + " cannot be read");
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(error, "the licence file " + Quote(path) + " cannot be read");
    std::string text;
    if (!DecodeTextFile(raw, text)) {
        return Fail(error, "the licence file " + Quote(path) +
                               " is neither UTF-8 nor UTF-16 with a byte-order mark: save it as "
                               "UTF-8");
    }
    if (text.find('\0') != std::string::npos) {
        return Fail(error, "the licence file " + Quote(path) +
                               " holds a zero byte; the licence would be cut there (UTF-16 needs "
                               "a byte-order mark)");
    }
    // The licence box wants CR LF line breaks.
    licence.clear();
    // Puts a CR before each LF that lacks one: a LF b CR LF becomes a CR LF b CR LF. A CR without
    // LF stays as it is.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) licence.push_back('\r');
        licence.push_back(text[i]);
    }
    if (licence.empty()) return Fail(error, "the licence file " + Quote(path) + " is empty");
    return true;
}

}  // namespace

// `out` is filled while the checks run, so it is of use only after true. After false, `error`
// holds the problems, one a line.
bool PrepareProduct(const ProductDescription& in, PreparedProduct& out, std::string& error) {
    // Every check runs, whatever the ones before it found, so that one run
    // names all the problems; a check that needs what a failed one would
    // have given is passed over. The helpers leave their message in `error`.
    std::vector<std::string> problems;
    // Copies the message at once, since the next failing helper overwrites `error`, and hands the
    // result back so that checks can be chained.
    const auto keep = [&](bool ok) {
        if (!ok) problems.push_back(error);
        return ok;
    };
    const auto problem = [&](std::string message) { problems.push_back(std::move(message)); };

    ProductDescription& t = out.texts;
    t = in;
    const std::pair<const std::string*, const char*> texts[] = {
        {&t.name, "the product name"},
        {&t.version, "the version"},
        {&t.mainExe, "main_exe"},
        {&t.defaultFolder, "default_folder"},
        {&t.startMenuFolder, "start_menu_folder"},
        {&t.appDataFolder, "app_data_folder"},
        {&t.publisher, "the publisher"},
        {&t.url, "the web page"},
        {&t.copyright, "the copyright"}};
    for (const auto& [text, what] : texts) keep(CheckUtf8(*text, what, error));
    for (const ProductService& s : t.services) {
        keep(CheckUtf8(s.name, "the service name", error));
        keep(CheckUtf8(s.file, "the service file", error));
    }
    for (const ProductShortcut& s : t.shortcuts) {
        keep(CheckUtf8(s.caption, "the shortcut caption", error));
        keep(CheckUtf8(s.target, "the shortcut target", error));
    }

    // Texts.
    if (t.name.empty()) problem("the product name is empty");
    if (HasControl(t.name) || t.name.find('\\') != std::string::npos) {
        problem("the product name " + Quote(t.name) +
                " holds a backslash or control character (it names a registry key)");
    }
    keep(FitsSlot(t.name, 255, "the product name", error));
    if (t.version.empty()) problem("the version is empty");
    if (HasControl(t.version)) problem("the version holds a control character");
    keep(FitsSlot(t.version, 63, "the version", error));
    // The program compares versions by the numbers they begin with: "v2"
    // would count as 0 and refuse every later install as a downgrade.
    if (!t.version.empty() && (t.version.front() < '0' || t.version.front() > '9')) {
        problem("the version " + Quote(t.version) +
                " does not begin with a number (such as 2 or 2.1 beta); installs compare "
                "versions by their numbers");
    }
    keep(ParseVersionNumber(t.version, out.versionNumber, error));
    if (HasControl(t.publisher) || HasControl(t.url) || HasControl(t.copyright))
        problem("the publisher, web page or copyright holds a control character");
    keep(FitsSlot(t.publisher, 127, "the publisher", error));
    keep(FitsSlot(t.url, 255, "the web page", error));
    keep(FitsSlot(t.copyright, 255, "the copyright", error));
    // Empty passes here, as for compression and scope below; anything else must match exactly,
    // letter case included.
    if (!t.architecture.empty() && t.architecture != "x86" && t.architecture != "x64")
        problem("architecture " + Quote(t.architecture) + " is neither x86 nor x64");
    if (!t.compression.empty() && t.compression != "classic" && t.compression != "lzma" &&
        t.compression != "none")
        problem("compression " + Quote(t.compression) + " is none of classic, lzma and none");
    if (!t.scope.empty() && t.scope != "machine" && t.scope != "user" && t.scope != "either")
        problem("scope " + Quote(t.scope) + " is none of machine, user and either");
    // Installing a service takes administrator rights, which an install for
    // the current user alone does not have.
    if ((t.scope == "user" || t.scope == "either") && !t.services.empty())
        problem("scope " + t.scope +
                ": an install just for the current user cannot "
                "install services (" +
                t.services.front().name + "); use scope = machine");
    if (!t.id.empty() && !IsProductId(t.id))
        problem("id " + Quote(t.id) +
                " is not an identity: at most 63 letters, digits, '.', '-' and '_',"
                " beginning and ending with a letter or digit");
    // One loop for four settings; the address tells desktop_shortcut from the rest, as it alone
    // may also say offer. Empty passes.
    for (const auto& [key, value] : {std::pair{"desktop_shortcut", &t.desktopShortcut},
                                     {"start_menu_shortcut", &t.startMenuShortcut},
                                     {"main_shortcut", &t.mainShortcut},
                                     {"uninstall_shortcut", &t.uninstallShortcut}})
        if (!value->empty() && *value != "yes" && *value != "no" &&
            (*value != "offer" || value != &t.desktopShortcut))
            problem(std::string(key) + " " + Quote(*value) + " is not " +
                    (value == &t.desktopShortcut ? "yes, no or offer" : "yes or no"));
    keep(CheckName(t.mainExe, "main_exe", error));
    keep(CheckRootedFolder(t.defaultFolder, "default_folder", error));
    if (!t.startMenuFolder.empty())
        keep(CheckRootedFolder(t.startMenuFolder, "start_menu_folder", error));
    // The folder may be given with or without a leading backslash, which is taken off for the name
    // check alone: \Maker\App and Maker\App both pass. The size is checked on the text as given.
    if (!t.appDataFolder.empty()) {
        const std::string rel =
            t.appDataFolder.front() == '\\' ? t.appDataFolder.substr(1) : t.appDataFolder;
        keep(CheckRelativePath(rel, "app_data_folder", error));
        keep(FitsSlot(t.appDataFolder, 255, "app_data_folder", error));
    }
    keep(FitsSlot(t.defaultFolder, 255, "default_folder", error));
    keep(FitsSlot(t.startMenuFolder, 255, "start_menu_folder", error));
    if (t.services.size() > kServiceSlots)
        problem(std::to_string(t.services.size()) + " services given; at most 5 fit");
    if (t.shortcuts.size() > kShortcutSlots)
        problem(std::to_string(t.shortcuts.size()) + " shortcuts given; at most 6 fit");

    // Files. What names them among the files is judged only once all are known.
    std::error_code ec;
    const fs::path root(in.filesFolder);
    out.files.clear();
    bool gathered = false;
    if (in.filesFolder.empty() || !fs::is_directory(root, ec))
        problem("the files folder " + Quote(in.filesFolder) + " does not exist");
    else
        gathered = keep(GatherFolder(root, "", out.files, error));
    // Paths in folded letter case, for lookups that ignore case as Windows does: BIN\Tool.exe
    // finds bin\tool.exe.
    std::set<std::string> shipped;
    for (const SourceFile& f : out.files) {
        keep(FitsPath(t.defaultFolder, f, error));
        shipped.insert(FoldCase(DisplayPath(f)));
    }
    // Says yes to everything when the listing failed: a partial list would report files as missing
    // that may well be there.
    const auto among = [&](const std::string& path) {
        return !gathered || shipped.count(FoldCase(path)) != 0;
    };

    // The lookup goes by the path from the top, and CheckName allows main_exe no backslash, so
    // only a file at the top fits.
    if (!among(t.mainExe)) {
        problem("main_exe " + Quote(t.mainExe) + " is not among the files at the top of " +
                Quote(in.filesFolder));
    }
    for (const ProductService& s : t.services) {
        // A blank is fine (the program quotes such a name); a quote would break that.
        if (s.name.find_first_of("\t\"") != std::string::npos || HasControl(s.name)) {
            problem("service name " + Quote(s.name) +
                    " holds a tab or quote; 'net start' would not find it");
        }
        keep(FitsSlot(s.name, 255, "service name", error));
        // The order counts: a false from keep stops the chain, so the file is looked up only when
        // its path is well formed and fits, and one fault is not reported twice.
        if (keep(CheckRelativePath(s.file, "service file", error)) &&
            keep(FitsSlot(s.file, 255, "service file", error)) && !among(s.file)) {
            problem("service file " + Quote(s.file) + " of " + Quote(s.name) +
                    " is not among the files");
        }
    }
    for (const ProductShortcut& s : t.shortcuts) {
        if (HasControl(s.caption))
            problem("shortcut caption " + Quote(s.caption) + " holds a control character");
        keep(FitsSlot(s.caption, 255, "shortcut caption", error));
        keep(FitsSlot(s.target, 255, "shortcut target", error));
        // The installer splits a target at its first '-': program before, arguments after.
        std::string program = s.target.substr(0, s.target.find('-'));
        while (!program.empty() && program.back() == ' ') program.pop_back();
        // tool.exe -quiet leaves tool.exe once the blank is dropped; my-tool.exe leaves my, which
        // is looked up instead of the real name. Without a '-' the whole target is the program. An
        // empty program is refused even when the listing failed.
        if (program.empty() || !among(program)) {
            problem("shortcut " + Quote(s.caption) + ": its program " + Quote(program) +
                    " (the text before the first '-') is not among the files;"
                    " a program name cannot contain '-'");
        }
    }

    // Licence.
    out.hasLicence = !in.licencePath.empty();
    // Cleared here because ReadLicence can fail before it clears the text, and `out` may hold an
    // earlier product.
    out.licence.clear();
    if (out.hasLicence) keep(ReadLicence(in.licencePath, out.licence, error));

    // Icon.
    out.icon.clear();
    if (!in.iconPath.empty()) keep(ReadIconFile(in.iconPath, out.icon, error));

    if (problems.empty()) return true;
    error.clear();
    // Joined by line breaks with none added at the end, so a reader that splits the text at them
    // gets no empty last line.
    for (const std::string& p : problems) error += (error.empty() ? "" : "\n") + p;
    return false;
}

// Does the full preparation, reading the files folder, licence and icon, and throws the result
// away, so it finds the same problems and takes as long.
bool CheckProduct(const ProductDescription& product, std::string& error) {
    PreparedProduct prepared;
    return PrepareProduct(product, prepared, error);
}
