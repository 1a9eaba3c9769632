// Deletes through handles checked to lie inside a folder: links planted in
// the folder (a folder link, a file link) lead out of it, and nothing they
// lead to is deleted, by one delete or by the removal of the whole tree.
#include "cmfunit/insidefolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/plantedlink.h"
#include "tests/common/tempfolder.h"

namespace {

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Write(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

// A product folder with a file, a read-only file and a subfolder, and
// beside it a folder of someone else's that links inside it may lead to.
struct Layout {
    Layout() {
        CreateDirectoryA(product.c_str(), nullptr);
        CreateDirectoryA((product + "\\sub").c_str(), nullptr);
        CreateDirectoryA(other.c_str(), nullptr);
        Write(product + "\\app.exe", "app");
        Write(product + "\\sub\\read-only.txt", "ro");
        SetFileAttributesA((product + "\\sub\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        Write(other + "\\system.dll", "not the product's");
        Write(other + "\\notes.txt", "not the product's either");
    }
    TempFolder root{"insidefolder"};
    std::string product = root / "Product";
    std::string other = root / "Other";
};

TEST(InsideFolder, DeletesWhatLiesInsideAndNothingALinkLeadsTo) {
    Layout l;
    PlantedLink folderLink(l.product + "\\bin", l.other);
    PlantedLink fileLink(l.product + "\\notes.txt", l.other + "\\notes.txt");
    ASSERT_TRUE(folderLink.Made() && fileLink.Made());

    InsideFolder inside;
    ASSERT_TRUE(inside.Open(l.product));
    using Outcome = InsideFolder::Outcome;
    const struct {
        std::string path;
        Outcome outcome;
    } cases[] = {
        {l.product + "\\app.exe", Outcome::Deleted},
        {l.product + "\\sub\\read-only.txt", Outcome::Deleted},
        {l.product + "\\missing.txt", Outcome::Missing},
        {l.product + "\\bin\\system.dll", Outcome::Elsewhere},  // through the folder link
        {l.product + "\\notes.txt", Outcome::Elsewhere},        // the file link's target
        {l.other + "\\system.dll", Outcome::Elsewhere},         // not below the folder at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inside.Delete(c.path), c.outcome) << c.path;
        if (c.outcome == Outcome::Deleted) {
            EXPECT_FALSE(Exists(c.path)) << c.path;
        }
    }
    EXPECT_TRUE(Exists(l.other + "\\system.dll"));
    EXPECT_TRUE(Exists(l.other + "\\notes.txt"));
}

TEST(InsideFolder, DeletesTheTreeAndLeavesLinksAndWhatTheyLeadTo) {
    Layout l;
    {
        PlantedLink folderLink(l.product + "\\sub\\bin", l.other);
        PlantedLink fileLink(l.product + "\\notes.txt", l.other + "\\notes.txt");
        ASSERT_TRUE(folderLink.Made() && fileLink.Made());
        InsideFolder inside;
        ASSERT_TRUE(inside.Open(l.product));
        std::vector<std::string> links;
        EXPECT_TRUE(inside.DeleteAll(links));
        EXPECT_TRUE(Exists(l.other + "\\system.dll"));
        EXPECT_TRUE(Exists(l.other + "\\notes.txt"));
        EXPECT_FALSE(Exists(l.product + "\\app.exe"));
        EXPECT_FALSE(Exists(l.product + "\\sub\\read-only.txt"));
        // Where the system deletes a link itself it is gone; where it cannot
        // (Wine) it is named, and so stays the folder holding it.
        for (const std::string& link : links)
            EXPECT_TRUE(link == l.product + "\\sub\\bin" || link == l.product + "\\notes.txt")
                << link;
        EXPECT_EQ(Exists(l.product), !links.empty());
    }
    // Without links the folder goes whole.
    InsideFolder inside;
    ASSERT_TRUE(inside.Open(l.product));
    std::vector<std::string> links;
    EXPECT_TRUE(inside.DeleteAll(links));
    EXPECT_TRUE(links.empty());
    EXPECT_FALSE(Exists(l.product));
}

TEST(InsideFolder, AFolderThatIsALinkIsNotOpened) {
    Layout l;
    PlantedLink link(l.root / "Swapped", l.other);
    ASSERT_TRUE(link.Made());
    InsideFolder inside;
    EXPECT_FALSE(inside.Open(l.root / "Swapped"));
    EXPECT_TRUE(inside.Open(l.other));
}

}  // namespace
