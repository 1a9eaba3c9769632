// A destination that already holds files: installing there mixes the
// product's files with them, so the wizard asks first and the runs without
// questions say in the log that they went on.
#pragma once

#include <string>
#include <vector>

#include "payload/kvz.h"

// True when `folder` exists and holds anything at all, unless it is the
// installed version's own folder `installedFolder`: a reinstall or an
// upgrade goes there without asking.
bool FolderHoldsOtherFiles(const std::string& folder, const std::string& installedFolder);

// The wizard's question about such a folder, and the log's line.
std::string ExistingFolderQuestion(const std::string& folder);
std::string ExistingFolderNote(const std::string& folder);

// Why `folder` cannot take the product's files: the message that names the
// first file whose path there would pass the 259 UTF-16 characters Windows
// allows a path; "" when every one fits.
std::string PathTooLong(const std::string& folder, const std::vector<TArchiveEntry>& entries);
