#include "tools/productfile.h"

#include "tools/utf8text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The result is a view into the caller's text, valid only as long as that text. Removing '\r' here
// is what makes files with CR LF line breaks work.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A path of the product file, relative to its folder; either separator works.
std::string ResolvePath(const std::string& baseFolder, std::string value) {
#ifndef _WIN32
    // Outside Windows a backslash is an ordinary character in a name, so "art\demo.ico" must
    // become "art/demo.ico" to be found.
    for (char& c : value) {
        if (c == '\\') c = '/';
    }
#endif
    const fs::path p(value);
    if (p.is_absolute() || baseFolder.empty()) return p.lexically_normal().string();
    return (fs::path(baseFolder) / p).lexically_normal().string();
}

}  // namespace

bool ParseProductText(std::string_view text, const std::string& baseFolder,
                      ProductDescription& product, std::string& error) {
    product = ProductDescription{};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    // Lines of a section this file cannot name are passed over: their own
    // faults would only repeat the section's.
    enum class Section { None, Product, Services, Shortcuts, Unknown } section = Section::None;
    std::set<std::string> seenKeys, seenServices, seenCaptions;
    std::string licence, icon, files;
    // Every fault is kept and the reading goes on, so that one run names them all.
    std::vector<std::string> faults;

    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";

        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;

        if (line.front() == '[') {
            if (line.back() != ']') {
                faults.push_back(where + "a section line must end with ']'");
                section = Section::Unknown;
                continue;
            }
            const std::string name = AsciiLower(Trim(line.substr(1, line.size() - 2)));
            if (name == "product")
                section = Section::Product;
            else if (name == "services")
                section = Section::Services;
            else if (name == "shortcuts")
                section = Section::Shortcuts;
            else {
                faults.push_back(where + "unknown section [" + name + "]");
                section = Section::Unknown;
            }
            continue;
        }

        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            faults.push_back(where + "expected KEY = VALUE");
            continue;
        }
        const std::string key(Trim(line.substr(0, eq)));
        const std::string value(Trim(line.substr(eq + 1)));
        if (key.empty()) {
            faults.push_back(where + "the key before '=' is empty");
            continue;
        }

        switch (section) {
        case Section::None:
            faults.push_back(where + "'" + key + "' comes before any section");
            break;
        case Section::Unknown:
            break;
        case Section::Product: {
            const std::string k = AsciiLower(key);
            if (!seenKeys.insert(k).second) {
                faults.push_back(where + "'" + k + "' is given twice");
                continue;
            }
            if (k == "name")
                product.name = value;
            else if (k == "version")
                product.version = value;
            else if (k == "main_exe")
                product.mainExe = value;
            else if (k == "default_folder")
                product.defaultFolder = value;
            else if (k == "start_menu_folder")
                product.startMenuFolder = value;
            else if (k == "app_data_folder")
                product.appDataFolder = value;
            else if (k == "publisher")
                product.publisher = value;
            else if (k == "url")
                product.url = value;
            else if (k == "copyright")
                product.copyright = value;
            else if (k == "architecture")
                product.architecture = AsciiLower(value);
            else if (k == "scope")
                product.scope = AsciiLower(value);
            else if (k == "id")
                product.id = value;
            else if (k == "desktop_shortcut")
                product.desktopShortcut = AsciiLower(value);
            else if (k == "start_menu_shortcut")
                product.startMenuShortcut = AsciiLower(value);
            else if (k == "main_shortcut")
                product.mainShortcut = AsciiLower(value);
            else if (k == "uninstall_shortcut")
                product.uninstallShortcut = AsciiLower(value);
            else if (k == "compression")
                product.compression = AsciiLower(value);
            else if (k == "licence")
                licence = value;
            else if (k == "icon")
                icon = value;
            else if (k == "files")
                files = value;
            else {
                faults.push_back(where + "unknown key '" + key + "' in [product]");
                continue;
            }
            break;
        }
        case Section::Services:
            if (value.empty()) {
                faults.push_back(where + "service '" + key + "' names no program file");
                continue;
            }
            if (!seenServices.insert(FoldCase(key)).second) {
                faults.push_back(where + "service '" + key + "' is given twice");
                continue;
            }
            product.services.push_back({key, value});
            break;
        case Section::Shortcuts:
            if (value.empty()) {
                faults.push_back(where + "shortcut '" + key + "' has no target");
                continue;
            }
            if (!seenCaptions.insert(FoldCase(key)).second) {
                faults.push_back(where + "shortcut '" + key + "' is given twice");
                continue;
            }
            product.shortcuts.push_back({key, value});
            break;
        }
    }

    for (const char* required : {"name", "version", "main_exe", "default_folder", "files"}) {
        if (seenKeys.count(required) == 0) {
            faults.push_back(std::string("[product] lacks '") + required + "'");
        }
    }
    if (seenKeys.count("files") != 0 && files.empty())
        faults.push_back("[product] 'files' is empty");
    if (!faults.empty()) {
        error.clear();
        for (const std::string& fault : faults) error += (error.empty() ? "" : "\n") + fault;
        return false;
    }
    product.filesFolder = ResolvePath(baseFolder, files);
    if (!licence.empty()) product.licencePath = ResolvePath(baseFolder, licence);
    if (!icon.empty()) product.iconPath = ResolvePath(baseFolder, icon);
    return true;
}

bool ReadProductFile(const std::string& path, ProductDescription& product, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the product file " + path;
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read the product file " + path;
        return false;
    }
    std::string text;
    if (!DecodeTextFile(bytes, text)) {
        error = "the product file " + path +
                " is neither UTF-8 nor UTF-16 with a byte-order mark: save it as UTF-8";
        return false;
    }
    const fs::path parent = fs::path(path).parent_path();
    const std::string base = parent.empty() ? std::string(1, '.') : parent.string();
    if (!ParseProductText(text, base, product, error)) {
        // Each fault on a line of its own, named by the file.
        for (std::size_t at = 0; at != std::string::npos; at = error.find('\n', at)) {
            if (at != 0) ++at;
            error.insert(at, path + ": ");
        }
        return false;
    }
    return true;
}
