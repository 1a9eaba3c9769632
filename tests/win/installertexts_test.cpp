// An installer's texts turned into the program's form where that form is
// the system's own code page, as on a Windows that ignores the manifest's
// UTF-8 setting: this test program has no such manifest, and runs under
// code page 1252. Characters the code page holds are kept, one it lacks is
// refused with the text named; nothing becomes "?".
#include "app/installertexts.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/commandline.h"
#include "app/destination.h"
#include "payload/extension.h"

namespace {

InstallerFile& Installer(InstallerFile& in, bool extension, std::uint8_t encoding,
                         const std::string& name, const std::string& file) {
    in.settings = TInstallSettings{};
    if (extension) {
        TInstallExtension& made = MakeExtension(in.settings);
        made.ChecksumKind = kChecksumCrc32;  // as the builder always writes it
        made.TextEncoding = encoding;
    }
    in.settings.ProductName.Set(name);
    in.entries.assign(1, TArchiveEntry{});
    in.entries[0].FileName.Set(file);
    in.entries[0].RelativeFolder.Set(
        "\\Donn\xC3\xA9"
        "es");
    in.licence = "Licence " + name;
    return in;
}

TEST(InstallerTexts, IntoACodePageThatIsNotUtf8) {
    ASSERT_EQ(GetACP(), 1252u) << "the test expects Wine's code page 1252";
    const struct {
        const char* what;
        bool extension;
        std::uint8_t encoding;
        std::string name, file;  // as stored
        std::string wantName;    // in code page 1252; "" when refused
        const char* refusal;     // part of the message
    } cases[] = {
        {"UTF-8 that code page 1252 holds", true, kTextsUtf8, "Caf\xC3\xA9 D\xC3\xA9mo",
         "R\xC3\xA9sum\xC3\xA9.txt", "Caf\xE9 D\xE9mo", ""},
        {"UTF-8 with a letter code page 1252 lacks", true, kTextsUtf8,
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA Viewer",
         "a.txt", "",
         "the product name \"U+0141\xF3"
         "dU+017A Viewer\" holds characters"},
        {"a file name in Japanese", true, kTextsUtf8, "Demo", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "",
         "the file \"U+65E5U+672C.txt\""},
        {"beyond the Basic Multilingual Plane", true, kTextsUtf8, "Clef \xF0\x9D\x84\x9E", "a.txt",
         "", "\"Clef U+1D11E\""},
        // Texts in the system's code page already: kept exactly.
        {"this builder's before UTF-8", true, 0, "Caf\xE9", "R\xE9sum\xE9.txt", "Caf\xE9", ""},
        {"another builder's", false, 0, "Caf\xE9", "R\xE9sum\xE9.txt", "Caf\xE9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstallerFile in;
        Installer(in, c.extension, c.encoding, c.name, c.file);
        const Status read = ReadInstallerTexts(in);
        if (*c.refusal) {
            ASSERT_FALSE(read.Ok());
            EXPECT_NE(read.Message().find(c.refusal), std::string::npos) << read.Message();
            EXPECT_EQ(read.Message().find('?'), std::string::npos) << read.Message();
            continue;
        }
        ASSERT_TRUE(read.Ok()) << read.Message();
        EXPECT_EQ(in.settings.ProductName.Get(), c.wantName);
        EXPECT_EQ(in.entries[0].FileName.Get(), "R\xE9sum\xE9.txt");
        EXPECT_EQ(in.licence, "Licence " + c.wantName);
        // Old installers hold their folder as written; a UTF-8 one's is turned too.
        EXPECT_EQ(in.entries[0].RelativeFolder.Get(), c.encoding == kTextsUtf8 ? "\\Donn\xE9"
                                                                                 "es"
                                                                               : "\\Donn\xC3\xA9"
                                                                                 "es");
    }
}

TEST(InstallerTexts, ACommandLineTextTheCodePageLacksIsRefused) {
    const CommandLine line =
        InCodePage(ParseCommandLine("/S /D=C:\\Apps\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));
    EXPECT_NE(line.error.find("\"C:\\Apps\\U+65E5U+672CU+8A9E\" cannot be used"), std::string::npos)
        << line.error;
    const CommandLine kept = InCodePage(ParseCommandLine("/S /D=C:\\Apps\\Caf\xC3\xA9"));
    EXPECT_EQ(kept.error, "");
    EXPECT_EQ(kept.destination, "C:\\Apps\\Caf\xE9");
}

// Windows allows a path 259 characters: a destination that would give one
// of the product's files more is refused, naming the file, before anything
// is written (the install would fail half-way otherwise).
TEST(InstallerTexts, ADestinationTooLongForTheFilesIsRefused) {
    std::vector<TArchiveEntry> entries(2, TArchiveEntry{});
    entries[0].FileName.Set("short.txt");
    entries[1].RelativeFolder.Set("\\" + std::string(200, 'd'));
    entries[1].FileName.Set(std::string(46, 'n') + ".txt");  // C:\A\ + 200 + \ + 50 = 256
    EXPECT_EQ(PathTooLong("C:\\A", entries), "");
    EXPECT_EQ(PathTooLong("C:\\ABCD\\", entries), "");  // 259: the most there may be
    const std::string refused = PathTooLong("C:\\ABCDE", entries);
    EXPECT_NE(refused.find("\"C:\\ABCDE\" is too long for this product: its file C:\\ABCDE\\ddd"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find(" would have 260 characters, and Windows allows 259."),
              std::string::npos)
        << refused;
}

}  // namespace
