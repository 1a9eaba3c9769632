// The product file: an INI text that describes one product for the builder.
//
//   [product]
//   name = Orvalent Demo
//   version = 1.0
//   main_exe = orvdemo.exe
//   default_folder = \Glenthorpe\Orvalent Demo
//   start_menu_folder = \Glenthorpe\Orvalent Demo
//   app_data_folder = Glenthorpe\Orvalent Demo
//   publisher = Glenthorpe         (optional)
//   url = https://...              (optional: the product's web page)
//   licence = licence.txt          (optional)
//   icon = product.ico             (optional: the installer's icon)
//   copyright = (C) 2026 Glenthorpe (optional: shown in the installer's properties)
//   architecture = x64             (optional: x86, the default, or x64)
//   scope = user                   (optional: machine, the default, user or either)
//   id = Glenthorpe.Demo           (optional: the product's identity; by default
//                                   made from the publisher and the name)
//   desktop_shortcut = offer       (optional: yes, the default, no, or offer:
//                                   the wizard asks)
//   start_menu_shortcut = no       (optional: yes, the default, or no; also
//                                   main_shortcut and uninstall_shortcut)
//   compression = lzma             (optional: classic, the default, lzma or none)
//   files = files
//   [services]
//   SERVICE_NAME = FILE            (up to 5, in slot order)
//   [shortcuts]
//   CAPTION = TARGET [-ARGUMENTS]  (up to 6, in slot order)
//
// Paths (licence, icon, files) are relative to the product file's folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ProductService {
    std::string name;  // the service name ("net start NAME")
    std::string
        file;  // program path relative to the install folder, e.g. "svc.exe" or "bin\svc.exe"
};

struct ProductShortcut {
    std::string caption;
    std::string target;  // program path relative to the install folder, optionally " -arguments"
};

struct ProductDescription {
    std::string name;
    std::string version;
    std::string mainExe;          // a file name at the top of the files folder
    std::string defaultFolder;    // "\Maker\Product", below Program Files
    std::string startMenuFolder;  // "\Maker\Product" below the Start-menu programs folder, or ""
    std::string appDataFolder;    // "Maker\Product" below the application-data folder, or ""
    std::string publisher;        // shown in the list of installed programs, or ""
    std::string url;              // the product's web page, or ""
    std::string copyright;        // the installer's copyright notice, or ""
    std::string architecture;     // "x86", "x64", or "" (x86)
    std::string scope;            // "machine", "user", "either", or "" (machine)
    std::string id;               // the product's identity, or "" (the default)
    // The program's own shortcuts: "yes", "no" or "" (yes); the desktop
    // one may also be "offer".
    std::string desktopShortcut, startMenuShortcut, mainShortcut, uninstallShortcut;
    std::string compression;  // "classic", "lzma", "none", or "" (classic)
    std::string licencePath;  // host path of the licence text; "" = no licence page
    std::string iconPath;     // host path of the .ico file; "" = the program's own icon
    std::string filesFolder;  // host path of the folder whose contents are shipped
    std::vector<ProductService> services;
    std::vector<ProductShortcut> shortcuts;
};

// Parses product-file text. Relative paths are resolved against baseFolder.
// Checks only the syntax (sections, keys, duplicates, required keys); the
// builder checks the values. False otherwise, with every fault in `error`,
// one a line, each naming its line.
bool ParseProductText(std::string_view text, const std::string& baseFolder,
                      ProductDescription& product, std::string& error);

// Reads and parses the product file at `path`: UTF-8 (with or without a
// byte-order mark) or UTF-16 with one; any other bytes are refused, naming
// the file. Each line of `error` begins with the path.
bool ReadProductFile(const std::string& path, ProductDescription& product, std::string& error);
