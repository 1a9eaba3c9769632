// The reserved-device rules: the existence test's 14 whole names and three
// endings, nothing else; and the file-name rule of every device name, with or
// without an extension.
#include "cmfunit/names.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(IsDeviceName, MatchesOnlyTheListedNamesAndEndings) {
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"com3", true},
        {"C:\\data\\COM4", true},
        {"C:\\data\\lpt9", true},
        {"aux", true},
        {"D:\\x\\Aux", true},
        {"COM1", true},
        {"LPT1", true},
        {"Lpt5", true},
        {"\\COM1", true},
        {"\\AUX", true},
        {"x\\lPt2", true},
        {"COM5", false},
        {"C:\\data\\COM1.txt", false},
        {"C:\\data\\XCOM1", false},
        {"CON", false},
        {"C:\\LPT0", false},
        {"C:\\auxiliary", false},
        {"AU", false},
        {"", false},
        {"PRN", false},
        {"NUL", false},
        {"COM0", false},
        {"COM9", false},
        {"C:\\COM5", false},
        {"C:\\x\\LPT", false},
        {"C:/COM1", false},
        {"COM1 ", false},
        {"AUXX", false},
        {"XAUX", false},
        {"\\AU", false},
        {"COM", false},
        {"C:\\COM12", false},
        {"LPT10", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDeviceName(c.name), c.device) << c.name;
}

TEST(IsDeviceName, FoldsOnlyPlainLetters) {
    // 0xC3 is not a letter to fold, so it never stands in for one.
    EXPECT_FALSE(IsDeviceName("\xC3OM1"));
    EXPECT_FALSE(IsDeviceName("C:\\\xC3UX"));
    // An embedded NUL does not hide the rest of the name from the rule.
    EXPECT_FALSE(IsDeviceName(std::string("AUX\0", 4)));
}

TEST(IsDeviceFileName, MatchesEveryDeviceWithOrWithoutAnExtension) {
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"con", true},
        {"CON.txt", true},
        {"nul", true},
        {"Prn.log.old", true},
        {"aux", true},
        {"COM1", true},
        {"com9.dat", true},
        {"LPT1", true},
        {"lpt9", true},
        {"con .txt", true},
        {"console", false},
        {"COM0", false},
        {"COM10", false},
        {"LPT0", false},
        {"xcon", false},
        {"readme.txt", false},
        {".con", false},
        {"", false},
        {"c:\\con", false},
        {"\\COM1", false},
        // Superscript one to three, as the code page writes them.
        {"COM\xB9", true},
        {"com\xB2.txt", true},
        {"LPT\xB3", true},
        {"lpt\xB9.log", true},
        {"COM\xB4", false},
        {"LPT\xBC", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDeviceFileName(c.name), c.device) << c.name;
}

}  // namespace
