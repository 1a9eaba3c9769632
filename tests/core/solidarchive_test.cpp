// Solid archives as the builder writes them: liblzma, an implementation of
// its own, decodes every stream to its files' bytes; the inspector's reader
// gives back every file, in order and out of order; and an installer
// damaged anywhere in its streams or directory (then sealed again, so the
// integrity check passes) is refused, never extracted as if sound.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <sstream>

#include "payload/extension.h"
#include "payload/installerfile.h"
#include "payload/keyschedule.h"
#include "payload/solidarchive.h"
#include "tests/core/archive_fixtures.h"
#include "tools/archivedump.h"
#include "tools/archivewriter.h"
#include "tools/installerwriter.h"

namespace {

// Takes the data by value and moves it in, so the temporaries passed by Files() are not copied
// again; {} makes a file of no bytes.
ArchiveFile FileOf(const std::string& folder, const std::string& name, Bytes data) {
    ArchiveFile f;
    f.relativeFolder = folder;
    f.fileName = name;
    f.data = std::move(data);
    return f;
}

// The order matters: the tests match directory entries and stream contents to this list by index.
// The sizes set where streams end. The first three files add up to 3000 + 0 + 90000 = 93000 bytes,
// past the 60000 target only with readme.txt; a.bin and b.txt each pass it alone, and the 10 bytes
// of c.txt are left for a fourth stream. Changing a size can change the stream count that the
// liblzma test expects.
std::vector<ArchiveFile> Files() {
    return {FileOf("", "main.exe", RandomBytes(3000, 1)),
            FileOf("", "empty.dat", {}),
            FileOf("", "readme.txt", TextBytes(90000)),
            FileOf("\\sub", "a.bin", RandomBytes(70000, 2)),
            FileOf("\\sub", "b.txt", TextBytes(200000)),
            FileOf("\\sub\\deep", "c.txt", TextBytes(10))};
}

// The installer of Files() in memory: streams begin after 60,000 bytes.
Bytes Installer(const std::string& password) {
    ArchiveOptions options;
    options.solid = true;
    options.password = password;
    options.solidStreamTarget = 60000;
    // BuildArchive gets the addresses of salt and solid, and the settings record is completed from
    // both further down, so the archive has to be built first.
    PasswordSalt salt;
    ArchiveWriter::SolidDirectory solid;
    const Bytes archive = BuildArchive(Files(), options, nullptr, &salt, &solid);
    // Moved in whole: GCC 12 at -O3 takes an assignment of a short literal
    // for an overlapping copy (a false -Wrestrict).
    ProductDescription product;
    product.name = std::string("Solid");
    product.version = std::string("1");
    product.mainExe = std::string("main.exe");
    product.defaultFolder = std::string("\\Solid");
    TInstallSettings settings = MakeSettings(product, false);
    if (!password.empty()) SealPassword(settings, password, salt);
    // Has to come before AssembleInstaller, which takes the settings as they stand at that point.
    NameSolidDirectory(*TaggedExtension(settings), solid);
    return AssembleInstaller(RandomBytes(4000, 9), archive, "", settings);
}

// A stream's LZMA bytes, gathered from its blocks.
Bytes StreamBytes(const Bytes& installer, std::int64_t position) {
    // The position must be that of a stream's first block header in an undamaged installer, as
    // nothing here checks bounds. The bytes are copied without deciphering, so the caller uses an
    // installer built with an empty password.
    Bytes out;
    for (;;) {
        TBlockHeader block;
        std::memcpy(&block, installer.data() + position, sizeof block);
        const std::uint8_t* data = installer.data() + position + kBlockHeaderSize;
        out.insert(out.end(), data, data + block.BitCount / 8);
        // The step uses the stored length, while the copy above takes only BitCount / 8 bytes:
        // whatever is stored beyond the counted bits is skipped and stays out of the LZMA data.
        position += kBlockHeaderSize + static_cast<std::int64_t>(StoredLength(block.BitCount));
        if (block.LastBlock == 1) return out;
    }
}

TEST(SolidArchive, LiblzmaDecodesEveryStreamToItsFiles) {
    TempDir dir;
    const Bytes installer = Installer("");
    WriteBytes(dir / "s.exe", installer);
    InstallerFile in;
    ASSERT_EQ(OpenInstaller(dir / "s.exe", in), OpenOutcome::Opened);
    ASSERT_TRUE(in.solid.present);
    ASSERT_EQ(in.solid.streams.size(), 4u);  // cut after readme.txt, a.bin and b.txt
    const std::vector<ArchiveFile> files = Files();
    // Runs on across the streams, so each one is compared with the files that follow those of the
    // stream before it.
    std::size_t file = 0;
    for (const SolidStream& s : in.solid.streams) {
        Bytes expected;
        for (std::uint32_t i = 0; i < s.fileCount; ++i, ++file)
            expected.insert(expected.end(), files[file].data.begin(), files[file].data.end());
        const Bytes stream = StreamBytes(installer, in.settings.ArchiveOffset + s.dataOffset);
        lzma_options_lzma options{};
        options.dict_size = in.solid.properties.dictionarySize;
        options.lc = in.solid.properties.lc;
        options.lp = in.solid.properties.lp;
        options.pb = in.solid.properties.pb;
        // Tells liblzma the uncompressed size, so decoding ends after that many bytes without an
        // end marker. The high half and the flags stay zero from the initialiser above.
        options.ext_size_low = static_cast<std::uint32_t>(s.size);
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options},
                                       {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream coder = LZMA_STREAM_INIT;
        ASSERT_EQ(lzma_raw_decoder(&coder, filters), LZMA_OK);
        // One byte more than expected, so a stream that decodes to one byte too many shows up as a
        // wrong size instead of being cut to fit.
        Bytes out(expected.size() + 1);
        coder.next_in = stream.data();
        coder.avail_in = stream.size();
        coder.next_out = out.data();
        coder.avail_out = out.size();
        // An EXPECT, not an ASSERT, so that a failure still goes on to lzma_end and the decoder's
        // memory is freed.
        EXPECT_EQ(lzma_code(&coder, LZMA_FINISH), LZMA_STREAM_END);
        out.resize(coder.total_out);
        lzma_end(&coder);
        EXPECT_TRUE(out == expected);
    }
}

// Appends each block it is handed, so a file may arrive in several pieces; a new sink is needed
// for every file read.
struct Collect : BlockSink {
    Bytes bytes;
    bool WriteBlock(const std::uint8_t* data, std::uint32_t length) override {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
};

TEST(SolidArchive, ReaderGivesEveryFileInAnyOrder) {
    for (const std::string password : {"", "pw"}) {
        TempDir dir;
        WriteBytes(dir / "s.exe", Installer(password));
        InstallerFile in;
        // No password is given here, yet the installer built with "pw" must open too; the password
        // comes in only with the reader's state.
        ASSERT_EQ(OpenInstaller(dir / "s.exe", in), OpenOutcome::Opened);
        const DecipherState state = MakeDecipherState(password);
        ArchiveFileReader reader(in, password.empty() ? nullptr : &state);
        const std::vector<ArchiveFile> files = Files();
        ASSERT_EQ(in.entries.size(), files.size());
        // One reader serves all ten reads. After the run in order, 4 goes back one stream, 0 goes
        // back to the first, 2 passes over the empty file in that same stream, and 5 jumps ahead
        // to the last.
        for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 4u, 0u, 2u, 5u}) {
            Collect sink;
            EXPECT_EQ(reader.Read(i, sink), ChainEnd::Complete) << i;
            EXPECT_TRUE(sink.bytes == files[i].data) << i;
            EXPECT_EQ(in.entries[i].FileName.Get(), files[i].fileName);
            EXPECT_EQ(in.entries[i].RelativeFolder.Get(), files[i].relativeFolder);
        }
    }
}

TEST(SolidArchive, DamageAnywhereIsRefused) {
    const Bytes good = Installer("");
    TempDir dir;
    WriteBytes(dir / "good.exe", good);
    InstallerFile in;
    ASSERT_EQ(OpenInstaller(dir / "good.exe", in), OpenOutcome::Opened);
    const TInstallExtension& x = *FindExtension(in.settings);
    const std::int64_t base = in.settings.ArchiveOffset;
    const std::int64_t stream1 = base + in.solid.streams[1].dataOffset;
    const std::int64_t directory = base + x.DirectoryOffset;
    const std::int64_t record = static_cast<std::int64_t>(good.size() - kSettingsSize);
    // Turns an offset within the extension into a file position: the record is the last
    // kSettingsSize bytes, and the extension is taken to start where Reserved5 does.
    const auto field = [&](std::size_t offset) {
        return record + static_cast<std::int64_t>(offsetof(TInstallSettings, Reserved5) + offset);
    };
    struct Damage {
        const char* what;
        std::int64_t at;
        std::uint8_t value;  // XORed in
    };
    // The plain numbers follow the block layout: check byte at 0, kind at 1, bit count from 4,
    // last-block flag from 8, data from 12. If TBlockHeader changes, they must change too. Each
    // value is non-zero, so the XOR is certain to alter its byte.
    const Damage cases[] = {
        {"a byte of the first stream's data", base + in.solid.streams[0].dataOffset + 12 + 40,
         0x01},
        {"the second stream's coder byte", stream1 + 12, 0x80},
        {"a byte deep in the second stream", stream1 + 12 + 900, 0x04},
        {"the second stream's block kind", stream1 + 1, 0x03},
        {"the second stream's check byte", stream1, 0x01},
        {"the second stream's last-block flag", stream1 + 8, 0x01},
        {"the directory's data", directory + 12 + 20, 0x10},
        {"the directory's bit count", directory + 4, 0x08},
        {"the directory's size", field(offsetof(TInstallExtension, DirectorySize)), 0x01},
        {"the directory's position", field(offsetof(TInstallExtension, DirectoryOffset)), 0x08},
        {"the directory's properties", field(offsetof(TInstallExtension, DirectoryProperties)),
         0x01},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        // A fresh copy for each case, so that only one byte is damaged at a time.
        Bytes damaged = good;
        damaged[static_cast<std::size_t>(d.at)] ^= d.value;
        // Without a new seal, a case could be refused for the broken seal alone and would show
        // nothing about the checks on streams and directory.
        SealInstaller(damaged);
        WriteBytes(dir / "bad.exe", damaged);
        InstallerFile bad;
        const OpenOutcome outcome = OpenInstaller(dir / "bad.exe", bad);
        // Refusal may come at either of two points: opening fails, and then only with NoDirectory,
        // or the file opens and DumpTest must return 1.
        if (outcome != OpenOutcome::Opened) {
            EXPECT_EQ(outcome, OpenOutcome::NoDirectory);
            continue;
        }
        std::ostringstream out, err;
        EXPECT_EQ(DumpTest(dir / "bad.exe", "", out, err), 1) << out.str();
    }
}

}  // namespace
