/*
 * Finds reparse points by walking paths as text, asking the file system only through the caller's
 * function pointers: one walk goes down a single path, the other covers a tree with its own stack.
 */
#include "cmfunit/linkcheck.h"

std::string FirstLinkBelow(const std::string& root, const std::string& path,
                           AttributesOf attributesOf) {
    std::size_t at = root.size();
    while (at > 0 && root[at - 1] == '\\') --at;
    // With root "C:\A\" `at` is 4, so "C:\A\b" passes and "C:\AB" does not.
    if (path.size() <= at || path.compare(0, at, root, 0, at) != 0 || path[at] != '\\') return {};
    while (at < path.size()) {
        std::size_t next = path.find('\\', at + 1);
        if (next == std::string::npos) next = path.size();
        if (next > at + 1) {
            const std::string part = path.substr(0, next);
            const std::uint32_t attributes = attributesOf(part);
            // Tested first, because kNoSuchPath has every bit set, the reparse bit too.
            if (attributes == kNoSuchPath) return {};
            if (attributes & kReparsePointAttribute) return part;
        }
        at = next;
    }
    return {};
}

std::vector<std::string> LinksBelow(const std::string& folder, ListFolder list) {
    std::vector<std::string> links;
    std::vector<std::string> pending = {folder};
    while (!pending.empty()) {
        const std::string current = pending.back();
        pending.pop_back();
        for (const FolderEntry& entry : list(current)) {
            if (entry.name == "." || entry.name == "..") continue;
            const std::string path = current + "\\" + entry.name;
            // A junction carries the folder attribute as well, so this test comes first; otherwise
            // the walk would go through it.
            if (entry.attributes & kReparsePointAttribute) {
                links.push_back(path);
            } else if (entry.attributes & kFolderAttribute) {
                pending.push_back(path);
            }
        }
    }
    return links;
}
