// Everything the builder checks before it writes a byte: UTF-8 texts that
// fit their slots, names the program and Windows accept (the
// program's own entry-name rule), the files gathered from the files folder,
// the licence read, and what the settings name among the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/archivewriter.h"
#include "tools/icofile.h"
#include "tools/productfile.h"
#include "tools/versioninfo.h"

struct SourceFile {
    std::filesystem::path path;
    std::string name;            // UTF-8
    std::string relativeFolder;  // UTF-8, "" or "\a\b"
    std::uint64_t size = 0;
    std::uint8_t attributes = kAttrArchive;
    double time = kFixedOleDate;
};

// "sub\name.txt": the file below the install folder.
std::string DisplayPath(const SourceFile& f);

// The file's last change as an OLE Automation date; kFixedOleDate when unknown.
double OleDateOf(const std::filesystem::path& path);

// Everything the build needs, checked.
struct PreparedProduct {
    ProductDescription texts;       // UTF-8
    std::vector<SourceFile> files;  // top-level files first, then each folder's, by name
    std::string licence;            // CR LF line breaks
    bool hasLicence = false;
    std::vector<IconImage> icon;    // empty: the program keeps its own icon
    VersionNumber versionNumber{};  // the version's numbers, for the version resource
};

// The files folder, licence and icon exist (the icon a well-formed .ico), texts fit their slots,
// names Windows can hold, at most 5 services and 6 shortcuts, the main executable, services and
// shortcut targets are among the files, the version begins with numbers that fit a file version.
// False with every problem found, one a line.
bool PrepareProduct(const ProductDescription& product, PreparedProduct& prepared,
                    std::string& error);

// PrepareProduct without keeping what it gathered.
bool CheckProduct(const ProductDescription& product, std::string& error);
