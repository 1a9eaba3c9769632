// Administrator rights: when a run starts again with them and the command
// line it passes on. Wine runs every program elevated already.
#include "app/elevation.h"

#include <gtest/gtest.h>

#include "app/commandline.h"
#include "cmfunit/unicode.h"

namespace {

// Only a run for all users that is not elevated, and in the wizard not
// before the scope page has been answered.
TEST(Elevation, OnlyForAllUsersWithoutRights) {
    const struct {
        bool forUser, scopeOpen, elevated, needed;
    } cases[] = {
        {false, false, false, true}, {false, false, true, false}, {true, false, false, false},
        {true, false, true, false},  {false, true, false, false}, {true, true, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NeedsElevation(c.forUser, c.scopeOpen, c.elevated), c.needed)
            << c.forUser << c.scopeOpen << c.elevated;
}

// The second run reads the same switches: the password whole where the
// log's line masks it (or not at all once it is gone), a scope switch when
// the wizard's page chose one, and /D= still last.
TEST(Elevation, ArgumentsAsGivenWithThePasswordBack) {
    const struct {
        const char* given;
        const char* password;  // UTF-8, as the first run still holds it
        const char* extra;
    } cases[] = {
        {"/S /LOG=C:\\l.txt", "", ""},
        {"/S /PASSWORD=abc /D=C:\\Apps\\My Product", "abc", ""},
        {"/S \"/PASSWORD=two words\" /LOG=x", "two words", ""},
        {"/passive /password=\"a b\" /LOG=\"C:\\My Logs\\l.txt\"", "a b", ""},
        {"/PASSWORD=abc", "", ""},
        {"", "", "/ALLUSERS"},
        {"/D=C:\\A B",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "/ALLUSERS"},
        {"-ui orvdemo.exe /S /PASSWORD=x", "", ""},
        // Passwords no single-byte code page holds: Cyrillic with Japanese,
        // and a character beyond the Basic Multilingual Plane.
        {"/S /D=C:\\Apps",
         "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C \xE6\x97\xA5\xE6\x9C\xAC", ""},
        {"/S", "\xF0\x9F\x94\x91key", "/ALLUSERS"},
        // Quotes, and a blank after one: the password comes back whole.
        {"/S /D=C:\\Apps", "a\"b \"\"c\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const CommandLine line = InCodePage(ParseCommandLine(c.given));
        const std::string passed = ElevatedArguments(line, c.password, c.extra);
        EXPECT_EQ(passed.find("*****"), std::string::npos) << passed;
        // Passed on in UTF-16, read back as the program reads its own line.
        const CommandLine again = InCodePage(ParseCommandLine(passed));
        EXPECT_EQ(again.error, "") << passed;
        EXPECT_EQ(again.uninstall, line.uninstall) << passed;
        EXPECT_EQ(again.uninstallName, line.uninstallName);
        EXPECT_EQ(again.mode, line.mode);
        EXPECT_EQ(again.destination, line.destination);
        EXPECT_EQ(again.logFile, line.logFile);
        EXPECT_EQ(again.password, c.password);
        EXPECT_EQ(again.scope, *c.extra ? ScopeSwitch::AllUsers : line.scope);
    }
}

TEST(Elevation, WineRunsEveryProgramElevated) { EXPECT_TRUE(IsElevated()); }

}  // namespace
