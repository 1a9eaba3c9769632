// The decision not to write or remove through a junction or symbolic link
// below a destination, against a fake file system: Wine cannot make
// junctions on its drives, so the end-to-end tests cannot plant one.
#include "cmfunit/linkcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>
#include <string>

namespace {

constexpr std::uint32_t kFolder = 0x10, kFile = 0x20;

TEST(FirstLinkBelow, FindsTheFirstLinkOnTheWayDown) {
    // C:\Tools\Product is the destination; bin is a junction to System32.
    static const std::map<std::string, std::uint32_t> disk = {
        {"C:\\Tools", kFolder | kReparsePointAttribute},  // above the root: the user's choice
        {"C:\\Tools\\Product", kFolder},
        {"C:\\Tools\\Product\\bin", kFolder | kReparsePointAttribute},
        {"C:\\Tools\\Product\\bin\\x.dll", kFile},
        {"C:\\Tools\\Product\\doc", kFolder},
        {"C:\\Tools\\Product\\doc\\readme.txt", kFile | kReparsePointAttribute},
        {"C:\\Tools\\Product\\doc\\deep", kFolder},
        {"C:\\Tools\\Product\\lib", kFolder},
    };
    const AttributesOf attributesOf = [](const std::string& path) {
        const auto it = disk.find(path);
        return it == disk.end() ? kNoSuchPath : it->second;
    };
    const struct {
        const char* root;
        const char* path;
        const char* link;
    } cases[] = {
        {"C:\\Tools\\Product", "C:\\Tools\\Product\\bin\\x.dll", "C:\\Tools\\Product\\bin"},
        {"C:\\Tools\\Product\\", "C:\\Tools\\Product\\bin\\new\\y.dll", "C:\\Tools\\Product\\bin"},
        {"C:\\Tools\\Product", "C:\\Tools\\Product\\bin", "C:\\Tools\\Product\\bin"},
        // A file that is a symbolic link is not written through either.
        {"C:\\Tools\\Product", "C:\\Tools\\Product\\doc\\readme.txt",
         "C:\\Tools\\Product\\doc\\readme.txt"},
        {"C:\\Tools\\Product", "C:\\Tools\\Product\\doc\\deep\\a.txt", ""},
        {"C:\\Tools\\Product", "C:\\Tools\\Product\\lib\\new\\b.txt", ""},
        {"C:\\Tools\\Product", "C:\\Tools\\Product\\new\\bin\\c.txt", ""},
        // The root itself and what lies above it are the user's choice.
        {"C:\\Tools", "C:\\Tools\\Product\\lib\\z.txt", ""},
        {"C:\\Tools\\Product", "C:\\Tools\\Product", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstLinkBelow(c.root, c.path, attributesOf), c.link) << c.root << " " << c.path;
}

TEST(LinksBelow, FindsLinksWithoutGoingThroughThem) {
    // bin is a junction to a system folder full of files; doc\\readme.txt a
    // symbolic link; the listing of what a link points to must never be asked.
    static const std::map<std::string, std::vector<FolderEntry>> disk = {
        {"C:\\P",
         {{".", kFolder},
          {"..", kFolder},
          {"bin", kFolder | kReparsePointAttribute},
          {"doc", kFolder},
          {"a.txt", kFile}}},
        {"C:\\P\\doc", {{"readme.txt", kFile | kReparsePointAttribute}, {"deep", kFolder}}},
        {"C:\\P\\doc\\deep", {{"z.txt", kFile}}},
        {"C:\\P\\bin", {{"kernel32.dll", kFile}}},
    };
    static std::vector<std::string> listed;
    const ListFolder list = [](const std::string& folder) {
        listed.push_back(folder);
        const auto it = disk.find(folder);
        return it == disk.end() ? std::vector<FolderEntry>{} : it->second;
    };
    std::vector<std::string> links = LinksBelow("C:\\P", list);
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, (std::vector<std::string>{"C:\\P\\bin", "C:\\P\\doc\\readme.txt"}));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "C:\\P\\bin"), 0) << "went through a link";
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "C:\\P\\doc\\deep"), 1);
}

}  // namespace
