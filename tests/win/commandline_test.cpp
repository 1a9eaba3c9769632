// The command line of setup.exe and its uninstaller, read as the program
// reads it: one table of raw lines and what they mean.
#include "app/commandline.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, SwitchesTheirOrderAndTheDestination) {
    struct Row {
        const char* line;
        RunMode mode;
        const char* destination;  // nullptr: none given
        const char* log;
        const char* error;  // "" when understood
        bool uninstall;
        const char* name;
    };
    const Row rows[] = {
        {"", RunMode::Interactive, nullptr, "", "", false, ""},
        {"/S", RunMode::Silent, nullptr, "", "", false, ""},
        {"/s /LOG=C:\\l.txt", RunMode::Silent, nullptr, "C:\\l.txt", "", false, ""},
        {"/QUIET", RunMode::Silent, nullptr, "", "", false, ""},
        {"/Passive /log=\"C:\\my logs\\l.txt\"", RunMode::Passive, nullptr, "C:\\my logs\\l.txt",
         "", false, ""},
        {"/S /D=C:\\Some Where\\Product Files", RunMode::Silent, "C:\\Some Where\\Product Files",
         "", "", false, ""},
        {"/S /D=C:\\Two  Blanks\\X  ", RunMode::Silent, "C:\\Two  Blanks\\X", "", "", false, ""},
        {"/D=\"C:\\Quoted Folder\"", RunMode::Interactive, "C:\\Quoted Folder", "", "", false, ""},
        {"\"/D=C:\\Quoted Whole\"", RunMode::Interactive, "C:\\Quoted Whole", "", "", false, ""},
        // /D= takes the rest of the line; a switch in it was meant as one.
        // The line asked for a silent run: no box may wait for an answer.
        {"/D=C:\\x /S", RunMode::Silent, "C:\\x /S", "",
         "The folder of /D= holds the switch /S: /D= must come last on the line.", false, ""},
        {"/S /D=C:\\Apps\\Product /PASSWORD=hunter2", RunMode::Silent,
         "C:\\Apps\\Product /PASSWORD=hunter2", "",
         "The folder of /D= holds the switch /PASSWORD=: /D= must come last on the line.", false,
         ""},
        {"/S /D=C:\\Apps\\Slash /Sub", RunMode::Silent, "C:\\Apps\\Slash /Sub", "", "", false, ""},
        {"\"/D=C:\\Program Files\\X", RunMode::Interactive, "=C:\\Program Files\\X", "",
         "The command line has a quote without its closing one.", false, ""},
        {"stray words are passed over /S", RunMode::Silent, nullptr, "", "", false, ""},
        {"/bogus", RunMode::Interactive, nullptr, "", "Unknown switch: /bogus", false, ""},
        {"/S /D=", RunMode::Silent, "", "", "The switch /D= needs a folder.", false, ""},
        {"/LOG=", RunMode::Interactive, nullptr, "", "The switch /LOG= needs a file name.", false,
         ""},
        {"/S /passive", RunMode::Passive, nullptr, "",
         "The switch /passive contradicts an earlier one.", false, ""},
        // The switches deployment tools send to other installers.
        {"/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /DIR=C:\\Some Where\\X", RunMode::Silent,
         "C:\\Some Where\\X", "", "", false, ""},
        {"/verysilent /dir=\"C:\\Quoted Folder\"", RunMode::Silent, "C:\\Quoted Folder", "", "",
         false, ""},
        {"/SILENT /NORESTART", RunMode::Passive, nullptr, "", "", false, ""},
        {"/NORESTART /suppressmsgboxes", RunMode::Interactive, nullptr, "", "", false, ""},
        {"/SILENT /VERYSILENT", RunMode::Silent, nullptr, "",
         "The switch /VERYSILENT contradicts an earlier one.", false, ""},
        {"/S /DIR=", RunMode::Silent, "", "", "The switch /DIR= needs a folder.", false, ""},
        {"/DIR=C:\\x /VERYSILENT", RunMode::Silent, "C:\\x /VERYSILENT", "",
         "The folder of /DIR= holds the switch /VERYSILENT: /DIR= must come last on the line.",
         false, ""},
        {"/DIR", RunMode::Interactive, nullptr, "", "Unknown switch: /DIR", false, ""},
        // A line not understood that asks for a run without questions keeps
        // that mode, wherever the request stands: no box waits for an answer.
        {"/VERYSILENT /NOSUCH", RunMode::Silent, nullptr, "", "Unknown switch: /NOSUCH", false, ""},
        {"/NOSUCH /VERYSILENT", RunMode::Silent, nullptr, "", "Unknown switch: /NOSUCH", false, ""},
        {"/NOSUCH /SILENT", RunMode::Passive, nullptr, "", "Unknown switch: /NOSUCH", false, ""},
        {"\"/NOSUCH /quiet", RunMode::Silent, nullptr, "",
         "The command line has a quote without its closing one.", false, ""},
        {"-ui orvdemo.exe", RunMode::Interactive, nullptr, "", "", true, "orvdemo.exe"},
        {"-ui orvdemo.exe /VERYSILENT /NORESTART /SUPPRESSMSGBOXES", RunMode::Silent, nullptr, "",
         "", true, "orvdemo.exe"},
        // The uninstaller shows no progress alone, as with /passive.
        {"-ui orvdemo.exe /SILENT", RunMode::Interactive, nullptr, "", "Unknown switch: /SILENT",
         true, "orvdemo.exe"},
        {"-ui orvdemo.exe /DIR=C:\\x", RunMode::Interactive, nullptr, "",
         "Unknown switch: /DIR=C:\\x", true, "orvdemo.exe"},
        {"-ui orvdemo.exe /NOSUCH /VERYSILENT", RunMode::Silent, nullptr, "",
         "Unknown switch: /NOSUCH", true, "orvdemo.exe"},
        {"-ui \"my app.exe\" /S /LOG=u.txt", RunMode::Silent, nullptr, "u.txt", "", true,
         "my app.exe"},
        {"-ui orvdemo.exe /passive", RunMode::Interactive, nullptr, "", "Unknown switch: /passive",
         true, "orvdemo.exe"},
        {"-ui orvdemo.exe /D=C:\\x", RunMode::Interactive, nullptr, "", "Unknown switch: /D=C:\\x",
         true, "orvdemo.exe"},
        {"-ui /S", RunMode::Silent, nullptr, "",
         "The switch -ui needs the installed program's name before /S.", true, ""},
        // Only the first argument selects the uninstall, in its exact spelling.
        {"-UI orvdemo.exe", RunMode::Interactive, nullptr, "", "", false, ""},
        {"/S -ui orvdemo.exe", RunMode::Silent, nullptr, "", "", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const CommandLine line = ParseCommandLine(row.line);
        EXPECT_EQ(line.mode, row.mode);
        EXPECT_EQ(line.hasDestination, row.destination != nullptr);
        if (row.destination) {
            EXPECT_EQ(line.destination, row.destination);
        }
        EXPECT_EQ(line.logFile, row.log);
        EXPECT_EQ(line.error, row.error);
        EXPECT_EQ(line.uninstall, row.uninstall);
        EXPECT_EQ(line.uninstallName, row.name);
    }
    EXPECT_TRUE(ParseCommandLine("/?").showUsage);
}

// /PASSWORD=: what the program takes, and what the log shows instead.
TEST(CommandLine, PasswordIsTakenAndMasked) {
    struct Row {
        const char* line;
        const char* password;
        const char* masked;
        const char* error;
    };
    const Row rows[] = {
        {"/S /PASSWORD=secret /LOG=l.txt", "secret", "/S /PASSWORD=***** /LOG=l.txt", ""},
        {"/password=\"with blanks\" /S", "with blanks", "/PASSWORD=***** /S", ""},
        {"\"/PASSWORD=quoted whole\"", "quoted whole", "\"/PASSWORD=*****\"", ""},
        // A quote of the password, written twice inside the quotes.
        {"\"/PASSWORD=say \"\"hi\"\"\" /S", "say \"hi\"", "\"/PASSWORD=*****\" /S", ""},
        // Wherever it stands: swallowed by /D=, or in another switch's value.
        {"/S /D=C:\\Apps\\Product /PASSWORD=hunter2", "", "/S /D=C:\\Apps\\Product /PASSWORD=*****",
         "The folder of /D= holds the switch /PASSWORD=: /D= must come last on the line."},
        {"/LOG=\"C:\\x /PASSWORD=hunter2\" /S", "", "/LOG=\"C:\\x /PASSWORD=*****\" /S", ""},
        // Given twice: the last counts, and neither shows.
        {"/PASSWORD=first /PASSWORD=second", "second", "/PASSWORD=***** /PASSWORD=*****", ""},
        {"/S /PASSWORD=p /D=C:\\My Apps", "p", "/S /PASSWORD=***** /D=C:\\My Apps", ""},
        {"/PASSWORD=", "", "/PASSWORD=*****", "The switch /PASSWORD= needs a password."},
        // The uninstaller needs none and passes it over, unshown.
        {"-ui orvdemo.exe /S /PASSWORD=x", "x", "-ui orvdemo.exe /S /PASSWORD=*****", ""},
        {"/S", "", "/S", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const CommandLine line = ParseCommandLine(row.line);
        EXPECT_EQ(line.password, row.password);
        EXPECT_EQ(line.error, row.error);
        EXPECT_EQ(MaskPassword(row.line), row.masked);
    }
}

}  // namespace
