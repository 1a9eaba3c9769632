/*
 * Judges an entry's file name first, then each backslash-separated part of its folder by the same
 * single-name test, stopping at the first fault.
 */
#include "payload/entrypath.h"

#include <string>

#include "cmfunit/names.h"

NameFault CheckPlainName(std::string_view name) {
    if (name.empty()) return NameFault::Empty;
    if (name == "." || name == "..") return NameFault::DotName;
    for (const char c : name) {
        // Without the cast, bytes from 128 up would be negative where char is signed and count as
        // control characters.
        if (static_cast<unsigned char>(c) < 32 || c == 127) return NameFault::Control;
    }
    if (name.find_first_of("\\/:*?\"<>|") != std::string_view::npos) return NameFault::Reserved;
    if (IsDeviceFileName(name)) return NameFault::Device;
    return NameFault::None;
}

EntryPathFault CheckEntryPath(const TArchiveEntry& entry) {
    if (CheckPlainName(entry.FileName.Get()) != NameFault::None) return EntryPathFault::FileName;
    const std::string folder = entry.RelativeFolder.Get();
    if (folder.empty()) return EntryPathFault::None;
    if (folder.front() != '\\') return EntryPathFault::Folder;
    const std::string_view parts = std::string_view(folder).substr(1);
    for (std::size_t start = 0;;) {
        const std::size_t stop = parts.find('\\', start);
        // For the last part stop is npos, and substr clamps the huge count to the end. "\a\" gives
        // "a", then an empty part, so a trailing backslash is a Folder fault.
        if (CheckPlainName(parts.substr(start, stop - start)) != NameFault::None)
            return EntryPathFault::Folder;
        if (stop == std::string_view::npos) return EntryPathFault::None;
        start = stop + 1;
    }
}
