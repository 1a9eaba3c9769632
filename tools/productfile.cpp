#include "tools/productfile.h"

#include "tools/ansitext.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A path of the product file, relative to its folder; either separator works.
std::string ResolvePath(const std::string& baseFolder, std::string value) {
#ifndef _WIN32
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

    enum class Section { None, Product, Services, Shortcuts } section = Section::None;
    std::set<std::string> seenKeys, seenServices, seenCaptions;
    std::string licence, icon, files;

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
                error = where + "a section line must end with ']'";
                return false;
            }
            const std::string name = AsciiLower(Trim(line.substr(1, line.size() - 2)));
            if (name == "product")
                section = Section::Product;
            else if (name == "services")
                section = Section::Services;
            else if (name == "shortcuts")
                section = Section::Shortcuts;
            else {
                error = where + "unknown section [" + name + "]";
                return false;
            }
            continue;
        }

        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = where + "expected KEY = VALUE";
            return false;
        }
        const std::string key(Trim(line.substr(0, eq)));
        const std::string value(Trim(line.substr(eq + 1)));
        if (key.empty()) {
            error = where + "the key before '=' is empty";
            return false;
        }

        switch (section) {
        case Section::None:
            error = where + "'" + key + "' comes before any section";
            return false;
        case Section::Product: {
            const std::string k = AsciiLower(key);
            if (!seenKeys.insert(k).second) {
                error = where + "'" + k + "' is given twice";
                return false;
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
            else if (k == "compression")
                product.compression = AsciiLower(value);
            else if (k == "licence")
                licence = value;
            else if (k == "icon")
                icon = value;
            else if (k == "files")
                files = value;
            else {
                error = where + "unknown key '" + key + "' in [product]";
                return false;
            }
            break;
        }
        case Section::Services:
            if (value.empty()) {
                error = where + "service '" + key + "' names no program file";
                return false;
            }
            if (!seenServices.insert(AsciiLower(key)).second) {
                error = where + "service '" + key + "' is given twice";
                return false;
            }
            product.services.push_back({key, value});
            break;
        case Section::Shortcuts:
            if (value.empty()) {
                error = where + "shortcut '" + key + "' has no target";
                return false;
            }
            if (!seenCaptions.insert(AsciiLower(key)).second) {
                error = where + "shortcut '" + key + "' is given twice";
                return false;
            }
            product.shortcuts.push_back({key, value});
            break;
        }
    }

    for (const char* required : {"name", "version", "main_exe", "default_folder", "files"}) {
        if (seenKeys.count(required) == 0) {
            error = std::string("[product] lacks '") + required + "'";
            return false;
        }
    }
    if (files.empty()) {
        error = "[product] 'files' is empty";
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
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read the product file " + path;
        return false;
    }
    const fs::path parent = fs::path(path).parent_path();
    const std::string base = parent.empty() ? std::string(1, '.') : parent.string();
    if (!ParseProductText(text, base, product, error)) {
        error.insert(0, path + ": ");
        return false;
    }
    return true;
}
