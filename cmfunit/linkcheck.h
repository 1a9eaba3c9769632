// Junctions and symbolic links below an install's destination. A user who
// may write to a product's folder could plant one there beforehand
// (C:\Tools\Product\bin -> C:\Windows\System32), and an administrator's
// install would write its files through it. So nothing is written through a
// reparse point below the destination root, and nothing is removed through
// one: the link itself is removed, never what it points to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// As GetFileAttributes reports them: a missing path, and the attribute of a
// reparse point (a junction or a symbolic link).
inline constexpr std::uint32_t kNoSuchPath = 0xFFFFFFFF;
inline constexpr std::uint32_t kReparsePointAttribute = 0x400;

using AttributesOf = std::uint32_t (*)(const std::string& path);

// The first folder or file on the way from `root` (not `root` itself, which
// the user chose) down to `path` that is a reparse point, or "" when there is
// none. A part that does not exist yet ends the walk: what the install makes
// itself is no link. `path` lies below `root`, as "ROOT\sub\file".
std::string FirstLinkBelow(const std::string& root, const std::string& path,
                           AttributesOf attributesOf);

// One entry of a folder as a listing gives it: its name and attributes.
struct FolderEntry {
    std::string name;
    std::uint32_t attributes = 0;
};
inline constexpr std::uint32_t kFolderAttribute = 0x10;
using ListFolder = std::vector<FolderEntry> (*)(const std::string& folder);

// Every reparse point below `folder`, found without going through any. The
// uninstall removes these links first, so that removing the folder never
// reaches what they point to.
std::vector<std::string> LinksBelow(const std::string& folder, ListFolder list);
