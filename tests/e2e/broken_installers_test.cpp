// Damaged installers against the real setup.exe: each row breaks one thing in
// a good installer and says what a user must see. No row may crash, hang,
// write outside the destination, or end silently where a message is due.
//
// With ORV_CORPUS_DIR set, every installer of the table is also saved there
// (as NAME.exe), as seeds for the fuzzers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/registration.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/installrun.h"

using namespace e2e;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a row leaves in the destination.
// What a row leaves of each file; a failed install leaves nothing, it is undone.
enum class Left { Absent, Some, Whole };  // Some: exists, any content

// A good installer taken apart: two files, the first packed, the second
// stored raw in two blocks in a subfolder, and a licence.
struct Good {
    Bytes stub;
    std::vector<ArchiveFile> files;
    Bytes archive;
    std::vector<TArchiveEntry> entries;
    TInstallSettings settings{};
    std::string licence = "Broken installer licence.\r\n";

    std::size_t DirectoryStart() const {
        return archive.size() - kArchiveFooterSize - entries.size() * kArchiveEntrySize;
    }
    std::size_t Chain(std::size_t file) const {
        return static_cast<std::size_t>(entries[file].DataOffset);
    }
    Bytes Assemble(const Bytes& archiveBytes) const {
        return AssembleInstaller(stub, archiveBytes, licence, settings);
    }
    Bytes Assemble() const { return Assemble(archive); }
};

Good MakeGood() {
    Good good;
    good.stub = ReadBytes(SetupImagePath());
    ArchiveFile first;
    first.fileName = "first.txt";
    for (int i = 0; i < 200; ++i)
        first.data.insert(first.data.end(),
                          {'O', 'r', 'v', ' ', 'f', 'i', 'r', 's', 't', '\r', '\n'});
    ArchiveFile second;
    second.fileName = "second.bin";
    second.relativeFolder = "\\data";
    second.data = RandomBytes(100000, 7);  // 65,536 + 34,464: two raw blocks
    good.files = {first, second};
    good.archive = BuildArchive(good.files, ArchiveOptions{}, &good.entries);

    ProductDescription product;
    product.name = "Orvalent Damaged";
    product.version = "1.0";
    product.mainExe = "orvdamaged.exe";
    product.defaultFolder = "\\Glenthorpe E2E\\Damaged";
    good.settings = MakeSettings(product, true);
    return good;
}

// The good installer's files as a solid archive (compression = lzma), with
// `change` applied to its archive bytes before it is assembled and sealed,
// as a builder that wrote those bytes would seal them. `stream` and
// `directory` tell where the one stream and the directory begin.
Bytes Solid(
    const Good& g,
    const std::function<void(Bytes& archive, std::size_t stream, std::size_t directory)>& change) {
    ArchiveOptions options;
    options.solid = true;
    std::vector<TArchiveEntry> entries;
    ArchiveWriter::SolidDirectory solid;
    Bytes archive = BuildArchive(g.files, options, &entries, nullptr, &solid);
    change(archive, static_cast<std::size_t>(entries[0].DataOffset),
           static_cast<std::size_t>(solid.offset));
    TInstallSettings settings = g.settings;
    NameSolidDirectory(*TaggedExtension(settings), solid);
    return AssembleInstaller(g.stub, archive, g.licence, settings);
}

TInstallSettings RecordOf(const Bytes& installer) {
    TInstallSettings record;
    std::memcpy(&record, installer.data() + installer.size() - kSettingsSize, kSettingsSize);
    return record;
}

// Changes the settings record at the end of a whole installer, sealed again
// as a builder that wrote those values would seal it.
Bytes WithRecord(Bytes installer,
                 const std::function<void(TInstallSettings&, std::int64_t size)>& change) {
    TInstallSettings record = RecordOf(installer);
    change(record, static_cast<std::int64_t>(installer.size()));
    std::memcpy(installer.data() + installer.size() - kSettingsSize, &record, kSettingsSize);
    SealInstaller(installer);
    return installer;
}

// One byte of a good installer changed after it was sealed: a damaged download.
Bytes Flipped(const Good& good, const std::function<std::size_t(const Bytes&)>& where) {
    Bytes b = good.Assemble();
    b[where(b)] ^= 0x20;
    return b;
}

// Changes directory entry `index` inside the archive bytes.
Bytes WithEntry(const Good& good, std::size_t index,
                const std::function<void(TArchiveEntry&)>& change) {
    Bytes archive = good.archive;
    TArchiveEntry entry = good.entries[index];
    change(entry);
    std::memcpy(archive.data() + good.DirectoryStart() + index * kArchiveEntrySize, &entry,
                kArchiveEntrySize);
    return good.Assemble(archive);
}

// The archive cut at `at`, with the licence and the record behind it still
// saying where the whole archive ended.
Bytes ArchiveCutAt(const Good& good, std::size_t at) {
    const auto archiveEnd = RecordOf(good.Assemble()).ArchiveEnd;
    Bytes archive(good.archive.begin(), good.archive.begin() + static_cast<std::ptrdiff_t>(at));
    return WithRecord(good.Assemble(archive),
                      [&](TInstallSettings& r, std::int64_t) { r.ArchiveEnd = archiveEnd; });
}

Bytes WithFileName(const Good& good, const std::string& name) {
    return WithEntry(good, 1, [&](TArchiveEntry& e) { e.FileName.Set(name); });
}

Bytes WithFolder(const Good& good, const std::string& folder) {
    return WithEntry(good, 1, [&](TArchiveEntry& e) { e.RelativeFolder.Set(folder); });
}

struct Row {
    const char* name;  // also the seed file's name
    std::function<Bytes(const Good&)> make;
    const char* box;  // the message shown, or nullptr
    bool finish;      // the finish page comes
    bool licencePage;
    Left first, second;
};

std::string WindowsPathOf(std::string folder) {
    if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;  // a host path under Wine
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder;
}

void SaveSeed(const std::string& name, const Bytes& installer) {
    const char* corpus = std::getenv("ORV_CORPUS_DIR");
    if (!corpus || !*corpus) return;
    const std::string folder = WindowsPathOf(corpus);
    CreateDirectoryA(folder.c_str(), nullptr);
    EXPECT_TRUE(WriteBytes(folder + name + ".exe", installer)) << folder;
}

// Every file below `root` other than the installer must lie in `root`\dest.
std::vector<std::string> FilesOutsideDestination(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> outside;
    const fs::path dest = fs::path(root) / "dest";
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path path = it->path();
        if (path == fs::path(root) / "setup.exe") continue;
        const auto relative = path.lexically_relative(dest).string();
        if (relative.empty() || relative.rfind("..", 0) == 0) {
            if (path != dest) outside.push_back(path.string());
        }
    }
    return outside;
}

void ExpectLeft(const std::string& path, Left expected, const Bytes& whole) {
    switch (expected) {
    case Left::Absent:
        EXPECT_FALSE(FileExists(path)) << path;
        break;
    case Left::Some:
        EXPECT_TRUE(FileExists(path)) << path;
        break;
    case Left::Whole:
        EXPECT_EQ(ReadBytes(path), whole) << path;
        break;
    }
}

}  // namespace

TEST(BrokenInstallers, EveryRowEndsAsAUserExpects) {
    const Good good = MakeGood();
    ASSERT_FALSE(good.stub.empty());
    ASSERT_EQ(good.entries.size(), 2u);
    ASSERT_EQ(good.archive[good.Chain(0) + 1], 1) << "the first file's block must be packed";
    ASSERT_NE(good.archive[good.Chain(1) + 1], 1) << "the second file's blocks must be raw";
    const std::size_t d1 = good.Chain(1);  // the second file's first block header

    const Row rows[] = {
        // Start-up: the settings record. Bytes behind the program without a
        // record to end them are a damaged download.
        {"record-cut",
         [](const Good& g) {
             Bytes b = g.Assemble();
             b.resize(b.size() - 1000);
             return b;
         },
         kDamagedInstaller, false, false, Left::Absent, Left::Absent},
        {"cut-by-one-byte",
         [](const Good& g) {
             Bytes b = g.Assemble();
             b.pop_back();
             return b;
         },
         kDamagedInstaller, false, false, Left::Absent, Left::Absent},
        {"marker-case",
         [](const Good& g) {
             return WithRecord(g.Assemble(),
                               [](TInstallSettings& r, std::int64_t) { r.Marker.chars[0] = 'i'; });
         },
         kDamagedInstaller, false, false, Left::Absent, Left::Absent},
        // The integrity check: one byte changed anywhere it covers.
        {"flip-program-image",
         [](const Good& g) { return Flipped(g, [](const Bytes&) { return 0x50; }); },
         kDamagedInstaller, false, false, Left::Absent, Left::Absent},
        {"flip-archive",
         [](const Good& g) {
             // Raw data of the second file: without the check it would
             // install wrong bytes without a word.
             return Flipped(g, [&g](const Bytes&) {
                 return g.stub.size() + g.Chain(1) + kBlockHeaderSize + 500;
             });
         },
         kDamagedInstaller, false, false, Left::Absent, Left::Absent},
        {"solid-sound",
         [](const Good& g) { return Solid(g, [](Bytes&, std::size_t, std::size_t) {}); }, nullptr,
         true, true, Left::Whole, Left::Whole},
        {"solid-flip-stream",
         [](const Good& g) {
             Bytes b = Solid(g, [](Bytes&, std::size_t, std::size_t) {});
             b[g.stub.size() + kArchiveHeaderSize + kBlockHeaderSize + 300] ^= 0x20;
             return b;
         },
         kDamagedInstaller, false, false, Left::Absent, Left::Absent},
        {"solid-stream-damaged-sealed",
         [](const Good& g) {
             return Solid(g, [](Bytes& a, std::size_t stream, std::size_t) {
                 a[stream + kBlockHeaderSize + 2000] ^= 0x04;
             });
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"solid-directory-damaged-sealed",
         [](const Good& g) {
             return Solid(g, [](Bytes& a, std::size_t, std::size_t directory) {
                 a[directory + kBlockHeaderSize + 10] ^= 0x10;
             });
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"flip-licence",
         [](const Good& g) {
             return Flipped(g, [](const Bytes& b) {
                 return static_cast<std::size_t>(RecordOf(b).ArchiveEnd) + 3;
             });
         },
         kDamagedInstaller, false, false, Left::Absent, Left::Absent},
        {"flip-settings-record",
         [](const Good& g) {
             return Flipped(g, [](const Bytes& b) {
                 return b.size() - kSettingsSize + offsetof(TInstallSettings, ProductName) + 2;
             });
         },
         kDamagedInstaller, false, false, Left::Absent, Left::Absent},
        // The archive lost its tail; the record behind it was kept, and
        // its ArchiveEnd now lies past the record's start (no licence).
        {"cut-in-directory",
         [](const Good& g) {
             return ArchiveCutAt(g, g.DirectoryStart() + kArchiveEntrySize + 400);
         },
         kInstallFailed, false, false, Left::Absent, Left::Absent},
        {"cut-in-block-header", [d1](const Good& g) { return ArchiveCutAt(g, d1 + 6); },
         kInstallFailed, false, false, Left::Absent, Left::Absent},
        {"cut-in-block-data",
         [d1](const Good& g) { return ArchiveCutAt(g, d1 + kBlockHeaderSize + 1000); },
         kInstallFailed, false, false, Left::Absent, Left::Absent},
        // A piece of the second file's first block lost, the directory kept:
        // that block runs into the end of the file. The install fails with
        // its message rather than leaving the wizard waiting for a Cancel.
        {"block-data-runs-past-end",
         [d1](const Good& g) {
             Bytes archive(
                 g.archive.begin(),
                 g.archive.begin() + static_cast<std::ptrdiff_t>(d1 + kBlockHeaderSize + 1000));
             archive.insert(archive.end(),
                            g.archive.begin() + static_cast<std::ptrdiff_t>(g.DirectoryStart()),
                            g.archive.end());
             return g.Assemble(archive);
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        // Blocks.
        {"check-byte",
         [d1](const Good& g) {
             Bytes a = g.archive;
             a[d1] = 'c';
             return g.Assemble(a);
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"stored-length-above-64k",
         [d1](const Good& g) {
             Bytes a = g.archive;
             const std::uint32_t bits = 65536 * 8 + 1;  // 65,544 bytes stored
             std::memcpy(a.data() + d1 + 4, &bits, sizeof bits);
             return g.Assemble(a);
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"packed-random-bits",
         [](const Good& g) {
             Bytes a = g.archive;
             const std::size_t data = g.Chain(0) + kBlockHeaderSize;
             const Bytes noise = RandomBytes(g.Chain(1) - data, 99);
             std::copy(noise.begin(), noise.end(), a.begin() + static_cast<std::ptrdiff_t>(data));
             return g.Assemble(a);
         },
         nullptr, true, true, Left::Some, Left::Whole},
        // The directory and its positions.
        {"entry-count-huge",
         [](const Good& g) {
             Bytes a = g.archive;
             const std::int32_t count = 0x7FFFFFF0;
             std::memcpy(a.data() + a.size() - 4, &count, sizeof count);
             return g.Assemble(a);
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"data-offset-past-archive",
         [](const Good& g) {
             return WithEntry(g, 1, [&](TArchiveEntry& e) {
                 e.DataOffset = static_cast<std::int64_t>(g.archive.size()) + 4096;
             });
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"data-offset-before-archive",
         [](const Good& g) {
             return WithEntry(g, 1, [](TArchiveEntry& e) { e.DataOffset = -4096; });
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"data-offset-before-file",
         [](const Good& g) {
             return WithEntry(g, 1,
                              [](TArchiveEntry& e) { e.DataOffset = -(std::int64_t{1} << 40); });
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"archive-end-past-record",
         [](const Good& g) {
             return WithRecord(g.Assemble(), [](TInstallSettings& r, std::int64_t size) {
                 r.ArchiveEnd = static_cast<std::int32_t>(
                     size - static_cast<std::int64_t>(kSettingsSize) + 64);
             });
         },
         kInstallFailed, false, false, Left::Absent, Left::Absent},
        {"archive-offset-past-file",
         [](const Good& g) {
             return WithRecord(g.Assemble(), [](TInstallSettings& r, std::int64_t size) {
                 r.ArchiveOffset = static_cast<std::int32_t>(size + 4096);
             });
         },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        // Names that would leave the destination.
        {"name-parent", [](const Good& g) { return WithFileName(g, "..\\orv-escaped.txt"); },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"name-dots", [](const Good& g) { return WithFileName(g, ".."); }, kInstallFailed, false,
         true, Left::Absent, Left::Absent},
        {"name-backslash", [](const Good& g) { return WithFileName(g, "sub\\orv-escaped.txt"); },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"name-slash", [](const Good& g) { return WithFileName(g, "../orv-escaped.txt"); },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"name-drive", [](const Good& g) { return WithFileName(g, "C:orv-escaped.txt"); },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"folder-parent", [](const Good& g) { return WithFolder(g, "\\..\\..\\orv-escaped"); },
         kInstallFailed, false, true, Left::Absent, Left::Absent},
        {"folder-parent-inside",
         [](const Good& g) { return WithFolder(g, "\\data\\..\\..\\orv-escaped"); }, kInstallFailed,
         false, true, Left::Absent, Left::Absent},
    };

    SaveSeed("good", good.Assemble());
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes installer = row.make(good);
        SaveSeed(row.name, installer);
        const TempFolder root("broken");
        const std::string dest = root / "dest";
        ASSERT_TRUE(WriteBytes(root / "setup.exe", installer));

        const InstallRun run = RunInstaller(root / "setup.exe", dest, kInstallWaitMs);
        ASSERT_TRUE(run.started);
        if (row.box) {
            EXPECT_TRUE(run.boxShown);
            EXPECT_EQ(run.boxText, row.box);
            EXPECT_EQ(run.boxCaption, "Error");
        } else {
            EXPECT_FALSE(run.boxShown) << run.boxText;
        }
        EXPECT_EQ(run.finishPage, row.finish);
        EXPECT_FALSE(run.stuck) << "left on the installing page without a message";
        EXPECT_EQ(run.licencePageShown, row.licencePage);
        EXPECT_TRUE(run.ended) << "the program must end once answered";
        // An orderly end, not a crash: installed, or could not begin (the
        // archive cannot be opened), or failed on one of its files.
        if (row.finish) {
            EXPECT_EQ(run.exitCode, 0u);
        } else if (row.box && (std::string(row.box) == kNoInstallFiles ||
                               std::string(row.box) == kDamagedInstaller)) {
            EXPECT_EQ(run.exitCode, 1u);
        } else {
            EXPECT_TRUE(run.exitCode == 1u || run.exitCode == 4u) << run.exitCode;
        }

        ExpectLeft(dest + "\\first.txt", row.first, good.files[0].data);
        ExpectLeft(dest + "\\data\\second.bin", row.second, good.files[1].data);
        EXPECT_EQ(FilesOutsideDestination(root.Path()), std::vector<std::string>{});
        for (const std::string& escaped :
             {std::string(temp) + "orv-escaped.txt", std::string(temp) + "orv-escaped",
              std::string(current) + "\\orv-escaped.txt", std::string("C:\\orv-escaped.txt")})
            EXPECT_EQ(GetFileAttributesA(escaped.c_str()), INVALID_FILE_ATTRIBUTES) << escaped;
    }
    // The rows that reach the finish page registered the product; other
    // tests share this machine.
    const std::string appPaths = std::string(kAppPathsKey) + "orvdamaged.exe";
    if (const std::string desktopLink = ReadMachineValue(appPaths, kDesktopValue);
        !desktopLink.empty())
        DeleteFileA(desktopLink.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, appPaths.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kUninstallKey) + "Orvalent Damaged").c_str());
}
