// A destination that already holds files: installing there mixes the
// product's files with them, so the wizard asks first and the runs without
// questions say in the log that they went on.
#pragma once

#include <string>

// True when `folder` exists and holds anything at all.
bool FolderHoldsFiles(const std::string& folder);

// The wizard's question about such a folder, and the log's line.
std::string ExistingFolderQuestion(const std::string& folder);
std::string ExistingFolderNote(const std::string& folder);
