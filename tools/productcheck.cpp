#include "tools/productcheck.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "payload/entrypath.h"
#include "payload/settings.h"
#include "tools/ansitext.h"
#include "tools/failure.h"

namespace fs = std::filesystem;

std::string DisplayPath(const SourceFile& f) {
    return f.relativeFolder.empty() ? f.name : f.relativeFolder.substr(1) + "\\" + f.name;
}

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

bool ToAnsi(const std::string& text, const std::string& what, std::string& out,
            std::string& error) {
    if (!Utf8ToAnsi(text, out)) {
        return Fail(error,
                    what + " " + Quote(text) +
                        " holds characters Windows code page 1252 cannot show (or is not UTF-8)");
    }
    return true;
}

bool FitsSlot(const std::string& text, std::size_t capacity, const std::string& what,
              std::string& error) {
    if (text.size() > capacity) {
        return Fail(error, what + " " + Quote(text) + " is " + std::to_string(text.size()) +
                               " characters long; at most " + std::to_string(capacity) + " fit");
    }
    return true;
}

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
    if (!ec && (p & fs::perms::owner_write) == fs::perms::none) return kAttrReadOnly | kAttrArchive;
    return kAttrArchive;
}

// Files of `folder`, sorted by name, then each subfolder's, sorted by name.
bool GatherFolder(const fs::path& folder, const std::string& relative,
                  std::vector<SourceFile>& files, std::string& error) {
    std::error_code ec;
    std::vector<std::pair<std::string, fs::directory_entry>> items;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto u8 = it->path().filename().u8string();
        items.emplace_back(std::string(u8.begin(), u8.end()), *it);
    }
    if (ec) return Fail(error, "cannot list the folder " + folder.string() + ": " + ec.message());
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::set<std::string> seen;  // Windows names ignore letter case
    std::vector<std::pair<std::string, fs::path>> folders;
    for (const auto& [utf8, item] : items) {
        std::string name;
        const std::string what = relative.empty() ? "file" : "file in " + Quote(relative);
        if (!ToAnsi(utf8, "the name", name, error)) return false;
        if (!CheckName(name, what, error)) return false;
        if (!seen.insert(AsciiLower(name)).second) {
            return Fail(error, "the names in folder " + Quote(relative.empty() ? "\\" : relative) +
                                   " clash on Windows, which ignores letter case: " + Quote(name));
        }
        const bool link = item.is_symlink(ec);
        if (item.is_directory(ec)) {
            if (link)
                return Fail(error, Quote(item.path().string()) +
                                       " is a link to a folder; copy the folder instead");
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
    if (raw.find('\0') != std::string::npos) {
        return Fail(error, "the licence file " + Quote(path) +
                               " holds a zero byte; the licence would be cut there");
    }
    std::string ansi;
    if (!Utf8ToAnsi(raw, ansi)) {
        return Fail(error, "the licence file " + Quote(path) +
                               " is not UTF-8 text that Windows code page 1252 can show");
    }
    // The licence box wants CR LF line breaks.
    licence.clear();
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] == '\n' && (i == 0 || ansi[i - 1] != '\r')) licence.push_back('\r');
        licence.push_back(ansi[i]);
    }
    if (licence.empty()) return Fail(error, "the licence file " + Quote(path) + " is empty");
    return true;
}

}  // namespace

bool PrepareProduct(const ProductDescription& in, PreparedProduct& out, std::string& error) {
    ProductDescription& t = out.texts;
    t = in;
    if (!ToAnsi(in.name, "the product name", t.name, error) ||
        !ToAnsi(in.version, "the version", t.version, error) ||
        !ToAnsi(in.mainExe, "main_exe", t.mainExe, error) ||
        !ToAnsi(in.defaultFolder, "default_folder", t.defaultFolder, error) ||
        !ToAnsi(in.startMenuFolder, "start_menu_folder", t.startMenuFolder, error) ||
        !ToAnsi(in.appDataFolder, "app_data_folder", t.appDataFolder, error) ||
        !ToAnsi(in.publisher, "the publisher", t.publisher, error) ||
        !ToAnsi(in.url, "the web page", t.url, error) ||
        !ToAnsi(in.copyright, "the copyright", t.copyright, error)) {
        return false;
    }
    for (std::size_t i = 0; i < in.services.size(); ++i) {
        if (!ToAnsi(in.services[i].name, "the service name", t.services[i].name, error) ||
            !ToAnsi(in.services[i].file, "the service file", t.services[i].file, error)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < in.shortcuts.size(); ++i) {
        if (!ToAnsi(in.shortcuts[i].caption, "the shortcut caption", t.shortcuts[i].caption,
                    error) ||
            !ToAnsi(in.shortcuts[i].target, "the shortcut target", t.shortcuts[i].target, error)) {
            return false;
        }
    }

    // Texts.
    if (t.name.empty()) return Fail(error, "the product name is empty");
    if (HasControl(t.name) || t.name.find('\\') != std::string::npos) {
        return Fail(error, "the product name " + Quote(t.name) +
                               " holds a backslash or control character (it names a registry key)");
    }
    if (!FitsSlot(t.name, 255, "the product name", error)) return false;
    if (t.version.empty()) return Fail(error, "the version is empty");
    if (HasControl(t.version)) return Fail(error, "the version holds a control character");
    if (!FitsSlot(t.version, 63, "the version", error)) return false;
    if (!ParseVersionNumber(t.version, out.versionNumber, error)) return false;
    if (HasControl(t.publisher) || HasControl(t.url) || HasControl(t.copyright))
        return Fail(error, "the publisher, web page or copyright holds a control character");
    if (!FitsSlot(t.publisher, 127, "the publisher", error)) return false;
    if (!FitsSlot(t.url, 255, "the web page", error)) return false;
    if (!FitsSlot(t.copyright, 255, "the copyright", error)) return false;
    if (!t.architecture.empty() && t.architecture != "x86" && t.architecture != "x64")
        return Fail(error, "architecture " + Quote(t.architecture) + " is neither x86 nor x64");
    if (!t.compression.empty() && t.compression != "classic" && t.compression != "lzma" &&
        t.compression != "none")
        return Fail(error,
                    "compression " + Quote(t.compression) + " is none of classic, lzma and none");
    if (!t.scope.empty() && t.scope != "machine" && t.scope != "user" && t.scope != "either")
        return Fail(error, "scope " + Quote(t.scope) + " is none of machine, user and either");
    // Installing a service takes administrator rights, which an install for
    // the current user alone does not have.
    if ((t.scope == "user" || t.scope == "either") && !t.services.empty())
        return Fail(error, "scope " + t.scope +
                               ": an install just for the current user cannot "
                               "install services (" +
                               t.services.front().name + "); use scope = machine");
    if (!CheckName(t.mainExe, "main_exe", error)) return false;
    if (!CheckRootedFolder(t.defaultFolder, "default_folder", error)) return false;
    if (!t.startMenuFolder.empty() &&
        !CheckRootedFolder(t.startMenuFolder, "start_menu_folder", error)) {
        return false;
    }
    if (!t.appDataFolder.empty()) {
        const std::string rel =
            t.appDataFolder.front() == '\\' ? t.appDataFolder.substr(1) : t.appDataFolder;
        if (!CheckRelativePath(rel, "app_data_folder", error) ||
            !FitsSlot(t.appDataFolder, 255, "app_data_folder", error)) {
            return false;
        }
    }
    if (!FitsSlot(t.defaultFolder, 255, "default_folder", error) ||
        !FitsSlot(t.startMenuFolder, 255, "start_menu_folder", error)) {
        return false;
    }
    if (t.services.size() > kServiceSlots) {
        return Fail(error, std::to_string(t.services.size()) + " services given; at most 5 fit");
    }
    if (t.shortcuts.size() > kShortcutSlots) {
        return Fail(error, std::to_string(t.shortcuts.size()) + " shortcuts given; at most 6 fit");
    }

    // Files.
    std::error_code ec;
    const fs::path root(in.filesFolder);
    if (in.filesFolder.empty() || !fs::is_directory(root, ec)) {
        return Fail(error, "the files folder " + Quote(in.filesFolder) + " does not exist");
    }
    out.files.clear();
    if (!GatherFolder(root, "", out.files, error)) return false;
    std::set<std::string> shipped;
    for (const SourceFile& f : out.files) shipped.insert(AsciiLower(DisplayPath(f)));

    if (shipped.count(AsciiLower(t.mainExe)) == 0) {
        return Fail(error, "main_exe " + Quote(t.mainExe) +
                               " is not among the files at the top of " + Quote(in.filesFolder));
    }
    for (const ProductService& s : t.services) {
        // A blank is fine (the program quotes such a name); a quote would break that.
        if (s.name.find_first_of("\t\"") != std::string::npos || HasControl(s.name)) {
            return Fail(error, "service name " + Quote(s.name) +
                                   " holds a tab or quote; 'net start' would not find it");
        }
        if (!FitsSlot(s.name, 255, "service name", error)) return false;
        if (!CheckRelativePath(s.file, "service file", error) ||
            !FitsSlot(s.file, 255, "service file", error)) {
            return false;
        }
        if (shipped.count(AsciiLower(s.file)) == 0) {
            return Fail(error, "service file " + Quote(s.file) + " of " + Quote(s.name) +
                                   " is not among the files");
        }
    }
    for (const ProductShortcut& s : t.shortcuts) {
        if (HasControl(s.caption)) {
            return Fail(error,
                        "shortcut caption " + Quote(s.caption) + " holds a control character");
        }
        if (!FitsSlot(s.caption, 255, "shortcut caption", error)) return false;
        if (!FitsSlot(s.target, 255, "shortcut target", error)) return false;
        // The installer splits a target at its first '-': program before, arguments after.
        std::string program = s.target.substr(0, s.target.find('-'));
        while (!program.empty() && program.back() == ' ') program.pop_back();
        if (program.empty() || shipped.count(AsciiLower(program)) == 0) {
            return Fail(error, "shortcut " + Quote(s.caption) + ": its program " + Quote(program) +
                                   " (the text before the first '-') is not among the files;"
                                   " a program name cannot contain '-'");
        }
    }

    // Licence.
    out.hasLicence = !in.licencePath.empty();
    out.licence.clear();
    if (out.hasLicence && !ReadLicence(in.licencePath, out.licence, error)) return false;

    // Icon.
    out.icon.clear();
    if (!in.iconPath.empty() && !ReadIconFile(in.iconPath, out.icon, error)) return false;
    return true;
}

bool CheckProduct(const ProductDescription& product, std::string& error) {
    PreparedProduct prepared;
    return PrepareProduct(product, prepared, error);
}
