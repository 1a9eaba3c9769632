// The entry-path rule that the program, the inspector and the builder share:
// only plain names, below the destination, never a device.
#include "payload/entrypath.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Fills in the two fields that make up the path and leaves the rest zero. Both arguments are
// std::string, so a zero byte inside a name gets as far as Set.
TArchiveEntry Entry(const std::string& folder, const std::string& name) {
    TArchiveEntry e{};
    e.RelativeFolder.Set(folder);
    e.FileName.Set(name);
    return e;
}

// A folder is either empty or a run of parts, each with a backslash before it. The rule judges
// parts and does not resolve them: \a\.. is refused although it would lead back to the
// destination, while \..x passes because the part is not exactly two dots.
TEST(CheckEntryPath, RefusesWhatWouldLeaveTheFolder) {
    using F = EntryPathFault;
    // The names are std::string so that the row with a zero byte keeps its three characters; a
    // plain literal would end at the a.
    const struct {
        std::string folder, name;
        EntryPathFault fault;
    } cases[] = {
        {"", "a.txt", F::None},
        {"\\sub\\deeper", "a.txt", F::None},
        {"\\..x", "..a", F::None},
        {"\\sub", "a.b.c", F::None},
        {"", "..", F::FileName},
        {"", ".", F::FileName},
        {"", "", F::FileName},
        {"", "..\\evil", F::FileName},
        {"", "a/b", F::FileName},
        {"", "c:evil", F::FileName},
        {"", std::string("a\0b", 3), F::FileName},
        {"", "nul", F::FileName},
        {"", "COM1.txt", F::FileName},
        {"", "why?.txt", F::FileName},
        {"\\..", "a.txt", F::Folder},
        {"\\sub\\..\\..", "a.txt", F::Folder},
        {"\\a\\..", "a.txt", F::Folder},
        {"sub", "a.txt", F::Folder},  // would be a sibling of the destination
        {"\\", "a.txt", F::Folder},
        {"\\sub\\\\x", "a.txt", F::Folder},
        {"\\sub\\", "a.txt", F::Folder},
        {"\\c:", "a.txt", F::Folder},
        {"\\a/../..", "a.txt", F::Folder},
        {"\\.", "a.txt", F::Folder},
        {"\\con\\x", "a.txt", F::Folder},
        {"\\..", "..", F::FileName},  // the name is judged first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " | " + c.name);
        EXPECT_EQ(CheckEntryPath(Entry(c.folder, c.name)), c.fault);
    }
}

// Judges a single name and gives the reason, where CheckEntryPath says only which of the two
// fields is at fault. A backslash is a fault here, as it can only separate names.
TEST(CheckPlainName, SaysWhichPartOfTheRuleFails) {
    using F = NameFault;
    const struct {
        std::string name;
        NameFault fault;
    } cases[] = {
        {"readme.txt", F::None}, {"a b", F::None},       {"\xE9t\xE9", F::None},
        {"", F::Empty},          {".", F::DotName},      {"..", F::DotName},
        {"a\tb", F::Control},    {"a\x7F", F::Control},  {"a\\b", F::Reserved},
        {"a/b", F::Reserved},    {"a:b", F::Reserved},   {"a*", F::Reserved},
        {"a\"b", F::Reserved},   {"<a>", F::Reserved},   {"a|b", F::Reserved},
        {"CON", F::Device},      {"aux.dat", F::Device}, {"lpt9", F::Device},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckPlainName(c.name), c.fault) << c.name;
}

}  // namespace
