// The product's own face on the program image the installer is built on:
// its icon in place of the program's, and a version resource with its name,
// version, publisher and copyright. The same image, copied to the Windows
// folder as the uninstaller, shows them there too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/productcheck.h"

// The texts of the version resource for `product`: ProductName,
// ProductVersion, FileVersion, CompanyName (when there is a publisher),
// FileDescription ("NAME Setup") and LegalCopyright (when given).
std::vector<std::pair<std::string, std::string>> VersionTexts(const PreparedProduct& product);

// Writes the product's icon (when it has one) and version resource into the
// bare program `image`; its other resources stay as they are. A signed image
// is left as it is: its resources were written before it was signed, and
// changing them would break the signature. False, with `fault`, when the
// image is not a program image or cannot take the new resources.
bool WriteProductResources(const PreparedProduct& product, std::vector<std::uint8_t>& image,
                           std::string& fault);
