// Where an install of a product puts what its identity names, worked out as
// the tests expect to find it: its uninstall entry, and the folder of its
// uninstaller and record.
#pragma once

#include <string>

#include "tools/productfile.h"

// The product file's id, else the default made from publisher and name.
std::string IdOf(const ProductDescription& product);
// The uninstall entry's key, below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
std::string ProductEntryKey(const ProductDescription& product);
// Program Files\Orvalent\ID, or for an install just for the user
// %LOCALAPPDATA%\Orvalent\ID; and the uninstaller and the record in it.
std::string UninstallerFolderOf(const ProductDescription& product, bool forUser = false);
std::string UninstallerOf(const ProductDescription& product, bool forUser = false);
std::string RecordOf(const ProductDescription& product, bool forUser = false);
