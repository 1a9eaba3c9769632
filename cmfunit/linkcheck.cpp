#include "cmfunit/linkcheck.h"

std::string FirstLinkBelow(const std::string& root, const std::string& path,
                           const AttributesOf& attributesOf) {
    std::size_t at = root.size();
    while (at > 0 && root[at - 1] == '\\') --at;
    if (path.size() <= at || path.compare(0, at, root, 0, at) != 0 || path[at] != '\\') return {};
    while (at < path.size()) {
        std::size_t next = path.find('\\', at + 1);
        if (next == std::string::npos) next = path.size();
        if (next > at + 1) {
            const std::string part = path.substr(0, next);
            const std::uint32_t attributes = attributesOf(part);
            if (attributes == kNoSuchPath) return {};
            if (attributes & kReparsePointAttribute) return part;
        }
        at = next;
    }
    return {};
}
