// Administrator rights: when a run starts again with them, the command line
// it passes on, and the second run itself, which Wine starts without asking
// (its processes are elevated already).
#include "app/elevation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/commandline.h"
#include "cmfunit/unicode.h"
#include "tests/common/tempfolder.h"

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const CommandLine line = InCodePage(ParseCommandLine(c.given));
        const std::string passed = ElevatedArguments(line, c.password, c.extra);
        EXPECT_EQ(passed.find("*****"), std::string::npos) << passed;
        // Windows passes the line on from the code page.
        const CommandLine again = InCodePage(ParseCommandLine(AnsiToUtf8(passed)));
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

// The second run writes the same log while the first waits with it closed,
// and the first ends with the second's exit code.
TEST(Elevation, SecondRunsExitCodeAndLog) {
    TempFolder folder("elevation");
    const std::string path = folder / "run.log";
    TLogFile log;
    ASSERT_TRUE(log.Open(path));
    log.Line("first run");
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string cmd = std::string(system) + "\\cmd.exe";
    EXPECT_EQ(RunElevated(cmd, "/c echo second run>>\"" + path + "\" & exit 7", &log, false), 7);
    EXPECT_FALSE(log.IsOpen());
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::size_t first = all.find("first run\r\n"), second = all.find("second run");
    ASSERT_NE(first, std::string::npos) << all;
    ASSERT_NE(second, std::string::npos) << all;
    EXPECT_LT(first, second);

    // A program that cannot start: exit code 1, and the log says why.
    TLogFile log2;
    ASSERT_TRUE(log2.Open(folder / "missing.log"));
    EXPECT_EQ(RunElevated(folder / "missing.exe", "", &log2, false), 1);
    log2.Close();
    std::ifstream in2(folder / "missing.log", std::ios::binary);
    std::stringstream text2;
    text2 << in2.rdbuf();
    EXPECT_NE(text2.str().find("error: Administrator rights are needed"), std::string::npos)
        << text2.str();
}

}  // namespace
