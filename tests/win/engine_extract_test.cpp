// The install engine's first stage, run for real on its worker thread:
// installers made in memory by the builder library, extracted into
// temporary folders, and damaged copies of them giving each failure outcome.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/pe_fixture.h"
#include "tests/win/enginetestkit.h"
#include "payload/settingsfile.h"
#include "payload/keyschedule.h"

namespace {

using namespace enginetest;

// Builds one archive entry in memory. The folder is either empty, for the root of the destination,
// or begins with a backslash as in "\\sub\\deeper"; the archive attribute alone is the default, so
// only a test that wants a read-only file passes its own.
ArchiveFile File(const std::string& name, const std::string& folder, Bytes data,
                 std::uint8_t attributes = kAttrArchive) {
    ArchiveFile file;
    file.fileName = name;
    file.relativeFolder = folder;
    file.data = std::move(data);
    file.attributes = attributes;
    return file;
}

// Gives the path where a file should land. It only glues the parts together: "C:\\d" with folder
// "\\sub" gives "C:\\d\\sub\\name", and an empty relative folder gives "C:\\d\\name". The
// destination must therefore come without a trailing backslash. The absolute folder of the entry
// plays no part here.
std::string Join(const std::string& folder, const ArchiveFile& file) {
    return folder + file.relativeFolder + "\\" + file.fileName;
}

// Holds what the tests have in common: the product description, a temporary folder, the bytes put
// in front of the archives and a run counter. GoogleTest makes a new object for each test, so a
// change to these members does not carry over to the next one.
class EngineExtractTest : public ::testing::Test {
protected:
    // Set before the test body runs, so that the installers made from product_ and the clean-up in
    // TearDown work from the same description. A test that needs other values should change a
    // copy.
    EngineExtractTest() { product_.startMenuFolder = "\\Orv Tests Extract"; }
    void TearDown() override { CleanRegistration(product_); }

    // Writes `installer` and runs an engine on it into `dest`.
    RunResult Run(FakeHost& host, const Installer& installer, const std::string& dest,
                  std::unique_ptr<DecipherState> decipher = nullptr) {
        // The counter gives each image a name of its own and is raised here, inside the call. A
        // caller that names its destination with runs_ beforehand gets the same number: setup0.exe
        // goes with dest0, then setup1.exe with dest1.
        const std::string image = work_ / ("setup" + std::to_string(runs_++) + ".exe");
        // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used
        // in a function that returns a RunResult.
        EXPECT_TRUE(installer.WriteTo(image));
        return RunEngine(host, image, dest, std::move(decipher));
    }

    ProductDescription product_ = TestProduct("Orv Extract Test", "orvextract.exe");
    TempFolder work_{"extract"};
    // Noise is enough as the program part for installers made by MakeInstaller. The test that goes
    // through BuildInstaller needs a real program image and makes its own.
    Bytes stub_ = NoiseBytes(4096, 7);
    // Number of the next image; Run raises it, and the one test that drives the engine directly
    // raises it by itself.
    int runs_ = 0;
};

// The same five files go through four kinds of archive. Their sizes cover the block borders:
// data.bin has 3 * 65536 + 77 = 196685 bytes, which is three whole blocks of 64 KiB and a rest of
// 77, noise.bin runs 4464 bytes into a second block, and empty.dat has no data.
TEST_F(EngineExtractTest, StoredPackedAndEncipheredArchivesExtractByteForByte) {
    const std::vector<ArchiveFile> files = {
        File("readme.txt", "", PatternBytes(1001, 1)),
        File("data.bin", "\\sub\\deeper", PatternBytes(3 * 65536 + 77, 2)),
        File("noise.bin", "\\sub", NoiseBytes(70000, 3)),
        File("empty.dat", "", {}),
        File("locked.txt", "\\ro", PatternBytes(300, 4), kAttrReadOnly | kAttrArchive),
    };
    struct Case {
        const char* name;
        bool store;
        const char* password;
        bool clearCompressionFlag;  // compressed blocks in an archive that says it has none
    };
    const Case cases[] = {
        {"stored", true, "", false},
        {"packed", false, "", false},
        {"enciphered", false, "open sesame", false},
        {"packed, flag clear", false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveOptions options;
        options.store = c.store;
        options.password = c.password;
        Installer installer = MakeInstaller(files, options, product_, stub_);
        // Without this check the packed cases could pass on blocks that were merely stored. The
        // byte looked at is the second of the block, right after its C, and index 1 is data.bin.
        if (!c.store) {
            // data.bin is compressible: its first block must really be packed.
            ASSERT_EQ(installer.bytes[installer.ChainPosition(1) + 1], 1);
        }
        // The blocks stay packed and only the header denies it, so the files come out right only
        // if extraction does not rely on this flag. It has to happen before Run, which writes the
        // bytes to disk.
        if (c.clearCompressionFlag) installer.PatchHeaderByte(272, 0);

        FakeHost host(installer.settings);
        std::unique_ptr<DecipherState> decipher;
        // The state is made from the password the archive was built with, and only where there is
        // one; the other cases hand over a null pointer. Run takes ownership, so each case makes
        // its own.
        if (*c.password) decipher = std::make_unique<DecipherState>(MakeDecipherState(c.password));
        // runs_ has not been raised yet, so each case gets a new folder with the number of its
        // image and finds no files of an earlier case.
        const std::string dest = work_ / (std::string("dest") + std::to_string(runs_));
        const RunResult result = Run(host, installer, dest, std::move(decipher));

        EXPECT_TRUE(result.setUp);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(host.doneCalls, 1);
        EXPECT_TRUE(host.callsOnUiThread);
        for (const ArchiveFile& file : files) {
            Bytes got;
            ASSERT_TRUE(ReadFileBytes(Join(dest, file), got)) << file.fileName;
            EXPECT_TRUE(got == file.data) << file.fileName << ": " << got.size() << " bytes";
            // Only the read-only bit is compared, in both directions: locked.txt must have it and
            // the other four must not. The remaining attributes are left unchecked.
            const DWORD attributes = GetFileAttributesA(Join(dest, file).c_str());
            EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0,
                      (file.attributes & kAttrReadOnly) != 0)
                << file.fileName;
        }
    }
}

// Unlike the other tests, this one takes its settings from the finished image instead of from the
// Installer object, so a mismatch between what the builder writes and what the loader reads would
// show here.
TEST_F(EngineExtractTest, InstallerBuiltFromAFolderWithALicenceExtractsThatFolder) {
    // The whole road: files on disk, the builder, the settings read back as
    // start-up reads them, and the engine.
    const std::string source = work_ / "product";
    // CreateDirectoryA makes one level at a time, so the parents have to come first.
    CreateDirectoryA(source.c_str(), nullptr);
    CreateDirectoryA((source + "\\files").c_str(), nullptr);
    CreateDirectoryA((source + "\\files\\docs").c_str(), nullptr);
    // The names are relative to the product's files folder. The same table writes the sources and
    // later finds the extracted files, which shows that the subfolder docs is kept.
    const std::pair<const char*, Bytes> files[] = {
        {"orvextract.exe", NoiseBytes(150000, 31)},
        {"docs\\manual.txt", PatternBytes(90000, 32)},
    };
    for (const auto& [name, data] : files)
        ASSERT_TRUE(WriteFileBytes(source + "\\files\\" + name, data));
    ASSERT_TRUE(WriteFileBytes(source + "\\licence.txt", PatternBytes(3000, 33)));
    // The builder writes the product's resources into the program image, so
    // it wants a real one.
    ASSERT_TRUE(WriteFileBytes(source + "\\stub.exe", MakeProgramImage()));
    // A copy, so that product_ stays as TearDown expects it. The licence lies beside the files
    // folder, not in it, and is handed over by its own path.
    ProductDescription product = product_;
    product.filesFolder = source + "\\files";
    product.licencePath = source + "\\licence.txt";
    std::string error;
    const std::string image = work_ / "built.exe";
    ASSERT_TRUE(BuildInstaller(product, source + "\\stub.exe", image, {}, error)) << error;

    TInstallSettings settings;
    std::string licence;
    // Loading comes before the host is made, because the host is constructed from these settings.
    ASSERT_EQ(LoadInstallSettings(image, settings, licence), SettingsOutcome::Loaded);
    FakeHost host(settings);
    const std::string dest = work_ / "dest";
    // RunEngine is called directly, since the image is already on disk and Run would write another
    // one.
    const RunResult result = RunEngine(host, image, dest);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(host.doneCalls, 1);
    for (const auto& [name, data] : files) {
        Bytes got;
        ASSERT_TRUE(ReadFileBytes(dest + "\\" + name, got)) << name;
        EXPECT_TRUE(got == data) << name;
    }
}

// Works out the expected positions with the same ScaledShare and kFileWork that the tests share
// with the engine's kit, then compares the whole sequence, so a missing, doubled or misplaced call
// fails.
TEST_F(EngineExtractTest, ProgressIsReportedBetweenTheBlocksOfAFile) {
    // Stored blocks of whole 64 KiB: every block boundary is known.
    ArchiveOptions store;
    store.store = true;
    struct Case {
        const char* name;
        std::vector<ArchiveFile> files;
        std::size_t multiBlockFile;  // index of the file whose block ends are reported
        int blocks;
    };
    const Case cases[] = {
        {"empty directory", {}, 0, 0},
        {"one block, then seven",
         {File("one.bin", "", NoiseBytes(8000, 5)),
          File("seven.bin", "", NoiseBytes(7 * 65536, 6))},
         1,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Installer installer = MakeInstaller(c.files, store, product_, stub_);
        // Each file counts as its bytes and kFileWork: a position as each file
        // begins and between the blocks of the long one, each told once.
        std::int64_t total = 0;
        // For the second case this is 8000 + 458752 bytes plus twice kFileWork. With no files the
        // total stays 0, but tell is then never called, so nothing is scaled by it.
        for (const ArchiveFile& f : c.files)
            total += static_cast<std::int64_t>(f.data.size()) + kFileWork;
        std::vector<int> expected;
        // Adds a position only when it differs from the last one told, with 0 counting as told at
        // the start. The first file begins with nothing done, which gives 0 and so no entry.
        auto tell = [&](std::int64_t done) {
            const int position = ScaledShare(done, total, 90);
            if (position != (expected.empty() ? 0 : expected.back())) expected.push_back(position);
        };
        std::int64_t before = 0;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            tell(before);
            // Only borders between blocks count: seven blocks give six positions, from before +
            // 65536 to before + 393216. The end of the last block is left out, because the file's
            // work is not finished there.
            if (i == c.multiBlockFile)
                for (int block = 1; block < c.blocks; ++block) tell(before + block * 65536);
            before += static_cast<std::int64_t>(c.files[i].data.size()) + kFileWork;
        }
        // Comes after the positions of the files and does not depend on their sizes, so an archive
        // without files is expected to report exactly these three.
        expected.insert(expected.end(), {90, 95, 100});

        FakeHost host(installer.settings);
        const RunResult result = Run(host, installer, work_ / ("dest" + std::to_string(runs_)));
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(host.progress, expected);
        EXPECT_EQ(host.doneCalls, 1);
        EXPECT_TRUE(host.callsOnUiThread);
    }
}

// The engine gets the folder with the ending, but the file is looked for under the plain folder
// both times. A lost or doubled separator in the joined path would be noticed if it led elsewhere.
TEST_F(EngineExtractTest, DestFolderWithOrWithoutTrailingBackslashGivesTheSamePaths) {
    const ArchiveFile file = File("deep.txt", "\\two\\levels", PatternBytes(500, 8));
    const Installer installer = MakeInstaller({file}, {}, product_, stub_);
    for (const char* ending : {"", "\\"}) {
        const std::string dest = work_ / ("dest" + std::to_string(runs_));
        SCOPED_TRACE(dest + ending);
        FakeHost host(installer.settings);
        EXPECT_FALSE(Run(host, installer, dest + ending).failed);
        Bytes got;
        ASSERT_TRUE(ReadFileBytes(dest + "\\two\\levels\\deep.txt", got));
        EXPECT_TRUE(got == file.data);
    }
}

// With no destination, the entry's absolute folder decides alone. One folder is given without and
// one with a trailing backslash, and neither exists beforehand, so the missing levels must be made
// too.
TEST_F(EngineExtractTest, EmptyDestFolderPutsEachFileIntoItsAbsoluteFolder) {
    std::vector<ArchiveFile> files = {File("a.txt", "\\ignored", PatternBytes(64, 9)),
                                      File("b.txt", "\\ignored", PatternBytes(80, 10))};
    files[0].absoluteFolder = work_ / "abs";
    files[1].absoluteFolder = work_ / "other\\deep\\";
    const Installer installer = MakeInstaller(files, {}, product_, stub_);
    FakeHost host(installer.settings);
    EXPECT_FALSE(Run(host, installer, "").failed);
    Bytes got;
    ASSERT_TRUE(ReadFileBytes(work_ / "abs\\a.txt", got));
    EXPECT_TRUE(got == files[0].data);
    ASSERT_TRUE(ReadFileBytes(work_ / "other\\deep\\b.txt", got));
    EXPECT_TRUE(got == files[1].data);
    // The relative folder must not be appended to the absolute one; both entries carry "\\ignored"
    // so that this would show.
    EXPECT_FALSE(FileExists(work_ / "abs\\ignored\\a.txt"));
}

TEST_F(EngineExtractTest, ExistingTargetIsReplaced) {
    const ArchiveFile file = File("keep.txt", "", PatternBytes(100, 11));
    const Installer installer = MakeInstaller({file}, {}, product_, stub_);
    const std::string dest = work_ / "dest";
    CreateDirectoryA(dest.c_str(), nullptr);
    // The old file is longer, 5000 bytes against 100. If it were overwritten without being cut,
    // 4900 old bytes would remain and the comparison below would fail.
    ASSERT_TRUE(WriteFileBytes(dest + "\\keep.txt", NoiseBytes(5000, 12)));
    FakeHost host(installer.settings);
    EXPECT_FALSE(Run(host, installer, dest).failed);
    Bytes got;
    ASSERT_TRUE(ReadFileBytes(dest + "\\keep.txt", got));
    EXPECT_TRUE(got == file.data);
}

TEST_F(EngineExtractTest, FolderOfThePreviousFileIsMadeAgainWhenItWentMissing) {
    // Two files of one folder, extracted one by one on this thread; between
    // them the folder is removed, or a file takes its place.
    const std::vector<ArchiveFile> files = {File("a.txt", "\\sub\\deep", PatternBytes(300, 13)),
                                            File("b.txt", "\\sub\\deep", PatternBytes(400, 14))};
    const Installer installer = MakeInstaller(files, {}, product_, stub_);
    const std::string image = work_ / "setup.exe";
    ASSERT_TRUE(installer.WriteTo(image));
    struct Case {
        const char* name;
        bool fileInTheWay;  // a file where "sub" was
        bool extracted;
    };
    const Case cases[] = {{"folder removed", false, true}, {"file in its place", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dest = work_ / ("dest" + std::to_string(runs_++));
        FakeHost host(installer.settings);
        // No worker thread here: the test calls the engine step by step so that it can act between
        // two files. The installer has to be opened and SetUp has to succeed before DestFolder is
        // set and ExtractFile is called.
        tinstallengine engine(host);
        InstallerFile opened;
        OpenInstaller(image, opened);
        ASSERT_TRUE(engine.SetUp(opened));
        engine.DestFolder = dest;
        ASSERT_TRUE(engine.ExtractFile(0).Succeeded());
        // Takes a.txt away together with both folder levels. The second file belongs to the same
        // folder, so an engine that trusted the folder made for the first would fail to create
        // b.txt.
        RemoveTree(dest + "\\sub");
        if (c.fileInTheWay) {
            // A file named sub makes it impossible to create sub\\deep, so here the second
            // extraction has to report failure.
            ASSERT_TRUE(WriteFileBytes(dest + "\\sub", PatternBytes(10, 15)));
        }

        EXPECT_EQ(engine.ExtractFile(1).Succeeded(), c.extracted);
        // Starts empty for each case. Where no file is expected, nothing is read into it, and it
        // differs from the 400 bytes of b.txt.
        Bytes got;
        EXPECT_EQ(ReadFileBytes(Join(dest, files[1]), got), c.extracted);
        EXPECT_EQ(got == files[1].data, c.extracted);
    }
}

// Three files; the second is the one damaged. Whether the engine asks for the
// wizard's error message (completion call with Failed) or ends silently
// (terminate request, no completion call) depends on the damage.
TEST_F(EngineExtractTest, EachFailureEndsTheFirstStageWithItsOutcome) {
    // Stored blocks have a known length, which the damage to the second block relies on to find
    // its place.
    ArchiveOptions store;
    store.store = true;
    const std::vector<ArchiveFile> files = {
        File("first.txt", "", PatternBytes(400, 13)),
        File("second.bin", "\\box", PatternBytes(65536 + 800, 14)),  // two blocks
        File("third.txt", "", PatternBytes(200, 15)),
    };
    struct Scene {
        Installer& installer;
        std::string dest;  // "" leaves the files to their AbsoluteFolder
        std::string work;
    };
    // A block begins with 12 bytes of header, followed by its data. The first block of second.bin
    // holds 65536 bytes, so the next one starts 12 + 65536 after it and holds the remaining 800.
    auto secondBlock = [](Installer& in) { return in.ChainPosition(1) + 12 + 65536; };
    // The length stands at byte 4 of the block as a 32-bit count of bits, not bytes. A full block
    // has 65536 * 8 = 524288. Giving that count to the second block, which has only 800 bytes,
    // makes the read run past the end of the file.
    auto patchBitCount = [](Installer& in, std::int64_t block, std::uint32_t bits) {
        std::memcpy(in.bytes.data() + block + 4, &bits, 4);
    };
    // Returns a damage function for the table. The name is captured by value, because the function
    // runs long after this call has ended.
    auto rename = [](const std::string& name) {
        return [name](Scene& s) {
            s.installer.PatchEntry(1, [&](TArchiveEntry& e) { e.FileName.Set(name); });
        };
    };
    // Each folder, if joined unchecked, would lead out of the destination to a path looked for at
    // the end of the loop: "box" gives destbox\\second.bin, "\\.." gives second.bin beside dest,
    // and "\\a\\..\\..\\b" gives b\\second.bin.
    auto refolder = [](const std::string& folder) {
        return [folder](Scene& s) {
            s.installer.PatchEntry(1, [&](TArchiveEntry& e) { e.RelativeFolder.Set(folder); });
        };
    };
    // Clears the destination so that the absolute folders count. The first and third file get a
    // usable folder, abs, and only the second gets the one under test, so the failure still falls
    // on the second file.
    auto absolute = [](Scene& s, const std::string& forSecond) {
        s.dest.clear();
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string folder = i == 1 ? forSecond : s.work + "\\abs";
            s.installer.PatchEntry(i, [&](TArchiveEntry& e) { e.AbsoluteFolder.Set(folder); });
        }
    };
    struct Case {
        const char* name;
        std::function<void(Scene&)> damage;
        bool completionCall;  // else: terminate request, no completion call
    };
    // Most rows damage the second file alone. Two hit the whole installer: setting header byte 6
    // marks the archive as enciphered while the run is given no DecipherState, and cutting the
    // image to 500 bytes leaves less than the 4096 bytes that stand before the archive.
    const Case cases[] = {
        {"folder blocked by a file",
         [](Scene& s) {
             CreateDirectoryA(s.dest.c_str(), nullptr);
             WriteFileBytes(s.dest + "\\box", {1});
         },
         true},
        {"target is a folder",
         [](Scene& s) {
             // The destination does not exist before the run, so a row that plants an obstacle in
             // it has to create it first.
             CreateDirectoryA(s.dest.c_str(), nullptr);
             CreateDirectoryA((s.dest + "\\box").c_str(), nullptr);
             CreateDirectoryA((s.dest + "\\box\\second.bin").c_str(), nullptr);
         },
         true},
        {"data position before the archive",
         [](Scene& s) {
             s.installer.PatchEntry(1, [](TArchiveEntry& e) { e.DataOffset = -1000000; });
         },
         true},
        {"data position inside the directory",
         [](Scene& s) {
             // Data offsets count from the start of the archive, while EntryPosition gives a place
             // in the image, so the archive's own offset is taken off.
             const std::int64_t directory =
                 s.installer.EntryPosition(0) - s.installer.settings.ArchiveOffset;
             s.installer.PatchEntry(1, [&](TArchiveEntry& e) { e.DataOffset = directory; });
         },
         true},
        {"first block without C",
         [](Scene& s) { s.installer.bytes[s.installer.ChainPosition(1)] = 'X'; }, true},
        {"second block without C",
         [&](Scene& s) { s.installer.bytes[secondBlock(s.installer)] = 'c'; }, true},
        {"stored length above 65,536",
         [&](Scene& s) {
             // This gives 524352 bits, 64 more than a full block has.
             patchBitCount(s.installer, s.installer.ChainPosition(1), (65536 + 8) * 8);
         },
         true},
        {"block data cut short by the end of the file",
         [&](Scene& s) { patchBitCount(s.installer, secondBlock(s.installer), 65536 * 8); }, true},
        {"write refused (device full)",
         [&](Scene& s) {
             // Wine maps drive Z: to the root of the host system, so this folder with the file
             // name "full" is /dev/full, a device that opens normally and refuses every write for
             // lack of space.
             absolute(s, "Z:\\dev");
             s.installer.PatchEntry(1, [](TArchiveEntry& e) { e.FileName.Set("full"); });
         },
         true},
        {"no folder at all", [&](Scene& s) { absolute(s, ""); }, true},
        {"enciphered without tables", [](Scene& s) { s.installer.PatchHeaderByte(6, 1); }, true},
        {"set-up failed", [](Scene& s) { s.installer.bytes.resize(500); }, true},
        {"file name ..", rename(".."), true},
        {"file name .", rename("."), true},
        {"empty file name", rename(""), true},
        {"file name with a folder", rename("..\\..\\escaped.txt"), true},
        {"file name with a slash", rename("sub/escaped.txt"), true},
        {"file name with a drive", rename("c:escaped.txt"), true},
        {"file name of a device", rename("nul"), true},
        {"folder without its leading backslash", refolder("box"), true},
        {"folder climbing out", refolder("\\.."), true},
        {"folder climbing out further down", refolder("\\a\\..\\..\\b"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that a stray file of one case is not blamed on the next.
        TempFolder scratch("failure");
        // Built anew each time, since the damage changes the installer's bytes for good.
        Installer installer = MakeInstaller(files, store, product_, stub_);
        Scene scene{installer, scratch / "dest", scratch.Path()};
        // Must come before WriteTo, which puts the bytes on disk, and before the run, as the
        // damage may also clear scene.dest.
        c.damage(scene);
        FakeHost host(installer.settings);
        const std::string image = scratch / "setup.exe";
        ASSERT_TRUE(installer.WriteTo(image));
        const RunResult result = RunEngine(host, image, scene.dest);

        EXPECT_TRUE(result.failed);
        EXPECT_EQ(host.doneCalls, c.completionCall ? 1 : 0);
        if (c.completionCall) {
            EXPECT_TRUE(host.failedAtDone);
        }
        EXPECT_EQ(result.terminated, !c.completionCall);
        for (int position : host.progress) EXPECT_LT(position, 90) << "no second stage";
        // Where the damage cleared the destination, the first and third file were sent to abs, so
        // that is where they must be missing.
        const std::string base = scene.dest.empty() ? scratch / "abs" : scene.dest;
        EXPECT_FALSE(FileExists(base + "\\first.txt")) << "undone with the rest";
        EXPECT_FALSE(FileExists(base + "\\third.txt")) << "nothing after the failed file";
        // Nothing lands outside the destination.
        for (const char* stray :
             {"escaped.txt", "second.bin", "b\\second.bin", "destbox\\second.bin"})
            EXPECT_FALSE(FileExists(scratch / stray)) << stray;
    }
}

// f3.bin has 131872 bytes in blocks of 65536, 65536 and 800. The stop arrives after its first
// block, with two still to come, which tells finishing the current file apart from breaking off
// within it.
TEST_F(EngineExtractTest, StopRequestDuringTheThirdOfFiveFilesFinishesItAndUndoesAll) {
    ArchiveOptions store;
    store.store = true;
    const std::vector<ArchiveFile> files = {
        File("f1.txt", "", PatternBytes(504, 21)),
        File("f2.txt", "", PatternBytes(504, 22)),
        File("f3.bin", "", PatternBytes(2 * 65536 + 800, 23)),  // three blocks
        File("f4.txt", "", PatternBytes(504, 24)),
        File("f5.txt", "", PatternBytes(504, 25)),
    };
    const Installer installer = MakeInstaller(files, store, product_, stub_);
    FakeHost host(installer.settings);
    // The calls: f2 begins, f3 begins, f3's first block is done (only f3 has
    // more than one block, and f1 begins at nothing done).
    host.onProgress = [](FakeHost& h) {
        // The fourth and last call is the border after f3's second block. If f4 were begun, a
        // fifth call would follow and the count below would fail.
        if (h.progress.size() == 3) h.engine->Terminate();
    };
    const std::string dest = work_ / "dest";
    const RunResult result = Run(host, installer, dest);

    EXPECT_TRUE(result.terminated);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(host.doneCalls, 0);
    EXPECT_EQ(host.progress.size(), 4u) << "f3 runs to its end";
    EXPECT_EQ(host.rollingBackCalls, 1);
    // The three files written are removed again, and the folder made for them.
    EXPECT_FALSE(FileExists(dest));
}

// A file held by another program when the install reaches it, freed before
// the Retry: the old one is moved aside before it is replaced, so a stop
// afterwards puts it back byte for byte, and nothing of the new one stays.
TEST_F(EngineExtractTest, AFileFreedAtRetryComesBackWhenTheInstallIsUndone) {
    // Plays the user who closes the other program and presses Retry. The handle is closed before
    // the answer is returned, so the file is already free when the engine tries again.
    class RetryHost : public FakeHost {
    public:
        using FakeHost::FakeHost;
        InUseChoice AskFileInUse(const std::string&) override {
            ++questions;
            CloseHandle(held);  // the program holding it ends
            // Marks the handle as closed, so that the check after the run does not close it a
            // second time.
            held = INVALID_HANDLE_VALUE;
            return InUseChoice::Retry;
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        int questions = 0;
    };
    ArchiveOptions store;
    store.store = true;
    const std::vector<ArchiveFile> files = {
        File("f1.txt", "", PatternBytes(504, 31)),
        File("f2.bin", "", PatternBytes(2 * 65536 + 800, 32)),  // three blocks
    };
    const Installer installer = MakeInstaller(files, store, product_, stub_);
    const std::string dest = work_ / "dest";
    // The folder exists before the install, unlike in the test above, so undoing must leave it in
    // place together with the old file.
    ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
    const std::string held = dest + "\\f1.txt";
    const Bytes old = PatternBytes(300, 33);
    ASSERT_TRUE(WriteFileBytes(held, old));
    RetryHost host(installer.settings);
    // Share mode 0 keeps others from opening, replacing or renaming the file until this handle is
    // closed.
    host.held = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(host.held, INVALID_HANDLE_VALUE);
    // Only f2 has more than one block: the stop comes after f1 is written.
    host.onProgress = [](FakeHost& h) { h.engine->Terminate(); };
    const RunResult result = Run(host, installer, dest);
    // Needed if the question was never asked: with the handle still open, reading the file back
    // below would fail.
    if (host.held != INVALID_HANDLE_VALUE) CloseHandle(host.held);

    EXPECT_TRUE(result.terminated);
    EXPECT_EQ(host.questions, 1);
    EXPECT_EQ(host.rollingBackCalls, 1);
    Bytes back;
    ASSERT_TRUE(ReadFileBytes(held, back));
    EXPECT_EQ(back, old);
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA((dest + "\\*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> left;
    do
        if (found.cFileName[0] != '.') left.push_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
    // The list must hold the old file alone: f2.bin, although written to its end, is gone, and so
    // is the copy that was moved aside.
    EXPECT_EQ(left, std::vector<std::string>{"f1.txt"}) << "nothing kept aside or beside is left";
}

}  // namespace
