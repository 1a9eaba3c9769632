// Whether an archive entry lands inside the folder it is extracted into. The
// directory is read from the installer file, so its names are not trusted:
// the program, the inspector and the builder all judge names by this rule.
#pragma once

#include <string_view>

#include "payload/kvz.h"

// What keeps a single name from being a plain file or folder name.
enum class NameFault {
    None,
    Empty,     // ""
    DotName,   // "." or "..", a step that stays or climbs out
    Control,   // a character below 32 (NUL included) or 127
    Reserved,  // one of \ / : * ? " < > |, kept by Windows for paths and patterns
    Device,    // a device name, with or without an extension (IsDeviceFileName)
};

// One name, as the program creates it below a folder.
NameFault CheckPlainName(std::string_view name);

enum class EntryPathFault {
    None,
    FileName,  // FileName is no plain name
    Folder,    // RelativeFolder is neither "" nor "\part\part..." of plain names
};

// Whether the entry's RelativeFolder and FileName stay below a destination folder.
EntryPathFault CheckEntryPath(const TArchiveEntry& entry);
