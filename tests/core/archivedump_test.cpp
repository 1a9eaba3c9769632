// The inspector: extraction never leaves its folder, and `test` finds damage.
#include "tools/archivedump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tests/core/archive_fixtures.h"
#include "tools/installerwriter.h"

namespace fs = std::filesystem;

namespace {

// Folder and name go in exactly as given, so a test can store ones that extraction must refuse. A
// folder below the destination is written with a leading backslash; an empty one means the
// destination itself.
ArchiveFile File(const std::string& folder, const std::string& name, const std::string& text) {
    ArchiveFile f;
    f.relativeFolder = folder;
    f.fileName = name;
    f.data.assign(text.begin(), text.end());
    return f;
}

// An installer file made from in-memory files, no checks applied.
std::string WriteInstaller(const TempDir& dir, const std::vector<ArchiveFile>& files,
                           const std::string& name = "setup.exe") {
    ProductDescription product;
    product.name = "Test";
    const Bytes bytes = AssembleInstaller(Bytes(300, 'S'), BuildArchive(files, ArchiveOptions{}),
                                          "", MakeSettings(product, false));
    WriteBytes(dir.Path() / name, bytes);
    return dir / name;
}

// Names come out as UTF-8 on this side: as stored in an installer of UTF-8
// texts, from code page 1252 in one made before them or by another builder.
TEST(DumpExtract, WritesUtf8Names) {
    const struct {
        bool utf8;
        std::string folder, name;  // as stored
    } cases[] = {
        {true, "\\\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5",
         "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9D\x84\x9E.txt"},
        {false,
         "\\Donn\xE9"
         "es",
         "Gr\xFC\xDF"
         "e.txt"},
    };
    // The wanted paths have no leading backslash and use a slash as separator. Code page 1252's E9
    // becomes the two bytes C3 A9. Some literals are split after a hex escape because a following
    // letter such as e would be read as one more hex digit.
    const std::string want[] = {
        "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/\xE6\x97\xA5\xE6\x9C\xAC "
        "\xF0\x9D\x84\x9E.txt",
        "Donn\xC3\xA9"
        "es/Gr\xC3\xBC\xC3\x9F"
        "e.txt"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i]);
        TempDir dir;
        ProductDescription product;
        product.name = "Test";
        TInstallSettings settings = MakeSettings(product, false);
        // Clearing the extension record leaves the installer without its mark for UTF-8 texts, so
        // the stored names are read as code page 1252. This comes before assembling, so that the
        // installer is put together with the cleared record.
        if (!cases[i].utf8) std::memset(settings.Reserved5, 0, sizeof settings.Reserved5);
        const Bytes bytes = AssembleInstaller(
            Bytes(300, 'S'),
            BuildArchive({File(cases[i].folder, cases[i].name, "x")}, ArchiveOptions{}), "",
            settings);
        WriteBytes(dir.Path() / "setup.exe", bytes);
        std::ostringstream out, err;
        ASSERT_EQ(DumpExtract(dir / "setup.exe", dir / "out", "", out, err), 0) << err.str();
        EXPECT_TRUE(fs::exists(dir.Path() / "out" / want[i]));
        std::ostringstream list;
        ASSERT_EQ(DumpList(dir / "setup.exe", list, err), 0);
        std::string shown = want[i];
        // The listing joins folder and name with a backslash where the extracted path has a slash.
        // Replacing the first slash is enough, as each wanted path has just one.
        shown[shown.find('/')] = '\\';
        EXPECT_NE(list.str().find(shown), std::string::npos) << list.str();
    }
}

// Entries are counted from 1 in the messages, so the refused ones are 2, 3 and 4. A refusal makes
// the whole call fail, yet the good entries before and after them must still be written.
TEST(DumpExtract, RefusesEntriesThatWouldLeaveTheFolder) {
    TempDir dir;
    const std::string installer = WriteInstaller(dir, {
                                                          File("", "good.txt", "good"),
                                                          File("", "..", "dots"),
                                                          File("\\..\\..", "evil.txt", "up"),
                                                          File("", "../evil2.txt", "slash"),
                                                          File("\\sub", "fine.txt", "fine"),
                                                      });
    const std::string target = dir / "out";
    std::ostringstream out, err;
    EXPECT_NE(DumpExtract(installer, target, "", out, err), 0);
    EXPECT_NE(err.str().find("refused entry 2"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("refused entry 3"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("refused entry 4"), std::string::npos) << err.str();

    EXPECT_EQ(ReadBytes(fs::path(target) / "good.txt"), Bytes({'g', 'o', 'o', 'd'}));
    EXPECT_TRUE(fs::exists(fs::path(target) / "sub" / "fine.txt"));
    // Nothing beside the folder, nothing above it.
    std::vector<std::string> beside;
    // From out, ../evil2.txt would land here next to setup.exe, so the exact listing catches it.
    // The names are sorted because a directory iterator gives them in no fixed order.
    for (const auto& item : fs::directory_iterator(dir.Path()))
        beside.push_back(item.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"out", "setup.exe"}));
    // Two steps up from out lead past the test's own folder into its parent, which the listing
    // above does not cover.
    EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "evil.txt"));
}

TEST(DumpExtract, DoesNotFollowALinkOutOfTheFolder) {
    TempDir dir;
    const std::string installer = WriteInstaller(dir, {File("\\link", "x.txt", "x")});
    fs::create_directories(dir.Path() / "out");
    // The link's target has to exist: otherwise a write through the link would fail by itself, and
    // the missing x.txt would prove nothing. The stored folder \link has no dots in it, so only a
    // look at the disk shows that it leads elsewhere.
    fs::create_directories(dir.Path() / "elsewhere");
    fs::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "out" / "link");
    std::ostringstream out, err;
    EXPECT_NE(DumpExtract(installer, dir / "out", "", out, err), 0);
    EXPECT_FALSE(fs::exists(dir.Path() / "elsewhere" / "x.txt"));
}

// An installer from a builder that ends a file on a raw block with padding:
// 1,001 bytes stored as one raw block of 1,008 extract as 1,001.
TEST(DumpExtract, CutsAPaddedRawLastBlockBackToTheFileSize) {
    TempDir dir;
    const Bytes data = RandomBytes(1001, 7);
    ArchiveFile file;
    file.fileName = "tail.bin";
    file.data = data;
    // 1,008 is the next multiple of 8 after 1,001 (126 * 8), so seven zero bytes of padding follow
    // the data.
    file.data.resize(1008, 0);
    ArchiveOptions options;
    options.store = true;
    std::vector<TArchiveEntry> entries;
    Bytes archive = BuildArchive({file}, options, &entries);

    TBlockHeader block;
    std::memcpy(&block, archive.data() + entries[0].DataOffset, sizeof block);
    // Makes sure the builder wrote the single raw block that the changes below rely on: 1,008 * 8
    // = 8,064 bits.
    ASSERT_EQ(block.BitCount, 8064u);
    ASSERT_EQ(block.LastBlock, 1);
    // 1,001 * 8 = 8,008 bits, the true length without the padding, while the padded bytes stay in
    // the archive.
    block.BitCount = 8008;
    std::memcpy(archive.data() + entries[0].DataOffset, &block, sizeof block);
    const std::int64_t fileSize = 1001;
    // The archive ends with the directory, one 856-byte entry per file, and 8 more bytes. With one
    // file, going back 8 + 856 reaches its entry, and FileSize lies 520 bytes into it. Both
    // changes are made before AssembleInstaller, so the finished installer passes the integrity
    // check in DumpTest.
    std::memcpy(archive.data() + archive.size() - 8 - 856 + 520, &fileSize, sizeof fileSize);

    ProductDescription product;
    product.name = "Tail";
    WriteBytes(dir.Path() / "tail.exe",
               AssembleInstaller(Bytes(300, 'S'), archive, "", MakeSettings(product, false)));
    std::ostringstream out, err;
    EXPECT_EQ(DumpTest(dir / "tail.exe", "", out, err), 0) << err.str();
    ASSERT_EQ(DumpExtract(dir / "tail.exe", dir / "out", "", out, err), 0) << err.str();
    EXPECT_EQ(ReadBytes(dir.Path() / "out" / "tail.bin"), data);
}

TEST(DumpTest, FindsDamagedFiles) {
    TempDir dir;
    const std::vector<ArchiveFile> files = {File("", "a.txt", std::string(100, 'a')),
                                            File("", "b.txt", std::string(100, 'b'))};
    const std::string installer = WriteInstaller(dir, files);
    std::ostringstream out, err;
    // The untouched installer must pass first, so that the failures below can come only from the
    // damage.
    ASSERT_EQ(DumpTest(installer, "", out, err), 0) << err.str();

    InstallerFile in;
    ASSERT_EQ(OpenInstaller(installer, in), OpenOutcome::Opened);
    // DataOffset counts from the start of the archive, so adding ArchiveOffset gives the position
    // in the whole file. Entry 1 is b.txt, as the entries count from 0 here.
    const std::int64_t checkByte = in.settings.ArchiveOffset + in.entries[1].DataOffset;
    // Two entries of 856 bytes stand before the last 8 bytes, so going back over both reaches the
    // first, a.txt. Its size of 100 fits in the lowest byte, which is stored first, so writing the
    // one byte 99 there changes the whole value to 99.
    const std::int64_t sizeField = in.settings.ArchiveEnd - 8 - 2 * 856 + 520;  // a.txt's FileSize

    const struct {
        const char* name;
        std::int64_t at;
        std::uint8_t value;
        const char* message;
        bool sealed;  // sealed again, as a builder that wrote those bytes would
    } damage[] = {
        {"check byte", checkByte, 'X', "b.txt: corrupt block", true},
        {"size in the directory", sizeField, 99,
         "a.txt: extracts to 100 bytes, the directory says 99", true},
        {"check byte, not sealed again", checkByte, 'X', "integrity check FAILS", false},
    };
    for (const auto& d : damage) {
        SCOPED_TRACE(d.name);
        // Each case starts from the undamaged installer again, so that the damages do not add up.
        Bytes bytes = ReadBytes(installer);
        bytes[static_cast<std::size_t>(d.at)] = d.value;
        // Sealing again lets the integrity check pass, so the fault has to be found by unpacking
        // the file itself. The last case has the same damage as the first but keeps the old seal,
        // and so gets the other message.
        if (d.sealed) SealInstaller(bytes);
        WriteBytes(dir.Path() / "damaged.exe", bytes);
        std::ostringstream o, e;
        EXPECT_NE(DumpTest(dir / "damaged.exe", "", o, e), 0);
        EXPECT_NE(e.str().find(d.message), std::string::npos) << e.str();
    }
}

// setup.exe fails an entry whose name or folder would leave the destination;
// `test` names every such entry and why, and still tests the others.
TEST(DumpTest, ReportsEveryEntryThatSetupWouldRefuse) {
    // The folder 'sub' lacks the leading backslash: joined straight to the destination's path it
    // would name a sibling, such as outsub for out. 'nul' is a device name on Windows, not a file.
    TempDir dir;
    const std::string installer = WriteInstaller(dir, {
                                                          File("", "good.txt", "good"),
                                                          File("", "..", "dots"),
                                                          File("\\..\\..", "evil.txt", "up"),
                                                          File("sub", "sibling.txt", "beside"),
                                                          File("", "nul", "device"),
                                                          File("\\sub", "fine.txt", "fine"),
                                                      });
    std::ostringstream out, err;
    EXPECT_NE(DumpTest(installer, "", out, err), 0);
    for (const char* line : {"entry 2: the name '..'", "entry 3: the folder '\\..\\..'",
                             "entry 4: the folder 'sub'", "entry 5: the name 'nul'"}) {
        EXPECT_NE(err.str().find(line), std::string::npos) << line << "\n" << err.str();
    }
    // The two good entries must not turn up among the errors, which shows that a bad entry does
    // not spoil its neighbours.
    EXPECT_EQ(err.str().find("good.txt"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("fine.txt"), std::string::npos) << err.str();
    // Refused entries still count as files: two good and four bad make 6, with one fault for each
    // bad one.
    EXPECT_NE(out.str().find("6 files, 4 faults"), std::string::npos) << out.str();
}

}  // namespace
