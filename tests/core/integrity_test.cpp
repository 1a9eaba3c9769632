// The integrity check: the CRC against a bit-by-bit oracle, the bytes it
// skips, and whole installers, built as the builder builds them and then
// damaged or signed, judged as setup.exe judges its own file. Then the
// program image inside an installer: a signed bare program's entry kept
// aside by the builder and given back to the uninstaller copy.
#include "payload/integrity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "payload/installerfile.h"
#include "payload/programimage.h"
#include "tests/core/archive_fixtures.h"
#include "tests/core/pe_headers_fixture.h"
#include "tools/installerwriter.h"

namespace {

// The reference the fast Crc32 is held against: the reflected CRC-32, one bit at a time and
// without a table, starting from all ones and inverted at the end. It shares no code with the
// class under test, so a mistake there cannot hide here.
std::uint32_t BitwiseCrc(const Bytes& bytes) {
    std::uint32_t c = 0xFFFFFFFF;
    for (const std::uint8_t b : bytes) {
        c ^= b;
        // The mask 0u - (c & 1) is 0xFFFFFFFF when the low bit is set and 0 when it is clear, so
        // the polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

TEST(Crc32, MatchesTheBitwiseDefinitionInAnyPieces) {
    Crc32 check;
    check.Add(reinterpret_cast<const std::uint8_t*>("123456789"), 9);
    EXPECT_EQ(check.Value(), 0xCBF43926u);  // the standard check value
    const Bytes data = RandomBytes(1000, 5);
    const std::uint32_t expected = BitwiseCrc(data);
    // The same 1000 bytes in one call, byte by byte, and in pieces of 7, 8 and 13. Eight divides
    // the data evenly; 7 leaves a last piece of 6 bytes and 13 one of 12, which the std::min below
    // cuts to size.
    for (const std::size_t piece :
         {std::size_t{1000}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{13}}) {
        Crc32 crc;
        for (std::size_t at = 0; at < data.size(); at += piece)
            crc.Add(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(crc.Value(), expected) << piece;
    }
}

// A program image, an archive of two files, a licence and a sealed record.
Bytes Installer(bool withExtension = true) {
    // The files must make an archive long enough for the cases that change or cut it at fixed
    // distances from ArchiveOffset, the furthest being 10000 bytes in. The 70000 random bytes see
    // to that, as they hardly compress; the 3000 equal ones would shrink to almost nothing.
    ArchiveFile a, b;
    a.fileName = "a.txt";
    a.data = Bytes(3000, 'a');
    b.fileName = "b.bin";
    b.data = RandomBytes(70000, 9);
    ProductDescription product;
    product.name = "Checked";
    TInstallSettings settings = MakeSettings(product, true);
    if (!withExtension) std::memset(settings.Reserved5, 0, sizeof settings.Reserved5);
    return AssembleInstaller(PeFixture::Make(false), BuildArchive({a, b}, ArchiveOptions{}),
                             "Licence text", settings);
}

// Copies out the record that ends at end, not at the end of the bytes: in a signed installer the
// certificate table follows the record, so callers pass the size from before signing. Nothing is
// checked here; end must be at least kSettingsSize and within b.
TInstallSettings RecordOf(const Bytes& b, std::size_t end) {
    TInstallSettings s;
    std::memcpy(&s, b.data() + end - kSettingsSize, kSettingsSize);
    return s;
}

// What setup.exe would make of the file: the record's outcome, then the check.
struct Judged {
    SettingsOutcome read;
    // Keeps this value whenever the record is not loaded, since Judge then never runs the check. A
    // case with a refused record therefore expects Unchecked.
    IntegrityOutcome integrity = IntegrityOutcome::Unchecked;
    InstallerExtent extent;
};

// Goes through a real file because the functions under test read from an open one. The same name
// is overwritten on each call, so nothing carries over from one case to the next.
Judged Judge(const TempDir& dir, const Bytes& bytes) {
    WriteBytes(dir.Path() / "setup.exe", bytes);
    TLargeFile file;
    EXPECT_TRUE(LargeOpenRead(file, dir / "setup.exe"));
    Judged j;
    TInstallSettings settings;
    std::string licence;
    j.read = ReadInstallSettings(file, settings, licence, &j.extent);
    if (j.read == SettingsOutcome::Loaded) j.integrity = CheckIntegrity(file, j.extent, settings);
    LargeClose(file);
    return j;
}

// Each case damages a fresh copy of one good installer. Offsets are taken once from that good copy
// and hold for the signed cases too, because signing appends after the record and moves nothing
// before it.
TEST(Integrity, EveryDamageFailsAndSigningDoesNot) {
    TempDir dir;
    const Bytes good = Installer();
    const TInstallSettings record = RecordOf(good, good.size());
    const std::size_t recordStart = good.size() - kSettingsSize;
    PeLayout layout;
    ASSERT_TRUE(ReadPeLayout(good.data(), good.size(), layout));
    // The inner lambda takes the offset by value, as it runs long after the call to flip has
    // returned.
    const auto flip = [](std::size_t at) { return [at](Bytes& b) { b[at] ^= 0x01; }; };
    // Signs first and damages afterwards, so the change is made to a file that already carries its
    // table, and after sees the signed size: b.size() - 9 lies inside the table, not the record.
    const auto signedWith = [](std::function<void(Bytes&)> after) {
        return [after](Bytes& b) {
            PeFixture::Sign(b, 1536, 0x30);
            after(b);
        };
    };
    const auto nothing = [](Bytes&) {};
    // Sets a byte of the extension, which lies in the record's Reserved5 area, to a chosen value.
    // Unlike flip it can produce an exact unknown or cleared value.
    const auto extensionByte = [recordStart](std::size_t field, std::uint8_t value) {
        return [=](Bytes& b) {
            b[recordStart + offsetof(TInstallSettings, Reserved5) + field] = value;
        };
    };
    // The two outcomes separate who notices the damage. A file whose record is no longer at its
    // expected end is refused on reading; with the record still readable, the check itself has to
    // report it.
    const struct {
        const char* what;
        std::function<void(Bytes&)> change;
        SettingsOutcome read;
        IntegrityOutcome integrity;
    } cases[] = {
        {"good", nothing, SettingsOutcome::Loaded, IntegrityOutcome::Intact},
        {"program image", flip(0x60), SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"program section", flip(PeFixture::kHeaders + 5), SettingsOutcome::Loaded,
         IntegrityOutcome::Damaged},
        {"archive", flip(static_cast<std::size_t>(record.ArchiveOffset) + 2000),
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"licence", flip(static_cast<std::size_t>(record.ArchiveEnd) + 2), SettingsOutcome::Loaded,
         IntegrityOutcome::Damaged},
        {"settings record", flip(recordStart + offsetof(TInstallSettings, ProductName) + 1),
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"stored checksum",
         flip(recordStart + offsetof(TInstallSettings, Reserved5) +
              offsetof(TInstallExtension, Checksum)),
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"unknown checksum kind",
         [&](Bytes& b) {
             b[recordStart + offsetof(TInstallSettings, Reserved5) +
               offsetof(TInstallExtension, ChecksumKind)] = 2;
         },
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        // The extension's own bytes: a few changed must not switch the
        // check off as if another builder had made the installer.
        {"tag cleared", extensionByte(offsetof(TInstallExtension, Tag), 0), SettingsOutcome::Loaded,
         IntegrityOutcome::Damaged},
        {"tag changed", extensionByte(offsetof(TInstallExtension, Tag) + 3, 'Y'),
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"tag and version cleared",
         [&](Bytes& b) {
             // Five bytes from the start of the extension are zeroed and the rest is left. Only
             // part of the area is blank, so this must not pass for the wholly zeroed one judged
             // at the end of the test.
             const std::size_t at = recordStart + offsetof(TInstallSettings, Reserved5);
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at) + 5, 0);
         },
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"version unknown", extensionByte(offsetof(TInstallExtension, Version), 2),
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"checksum kind cleared", extensionByte(offsetof(TInstallExtension, ChecksumKind), 0),
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"password check kind unknown",
         extensionByte(offsetof(TInstallExtension, PasswordCheckKind), 2), SettingsOutcome::Loaded,
         IntegrityOutcome::Damaged},
        {"architecture unknown", extensionByte(offsetof(TInstallExtension, Architecture), 2),
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"scope unknown", extensionByte(offsetof(TInstallExtension, Scope), 3),
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"cut short by one byte", [](Bytes& b) { b.pop_back(); }, SettingsOutcome::Damaged,
         IntegrityOutcome::Unchecked},
        {"cut short in the archive",
         [&](Bytes& b) { b.resize(static_cast<std::size_t>(record.ArchiveOffset) + 10000); },
         SettingsOutcome::Damaged, IntegrityOutcome::Unchecked},
        // What signing changes: the checksum field, the entry, the table.
        {"PE checksum field", flip(layout.checkSumField), SettingsOutcome::Loaded,
         IntegrityOutcome::Intact},
        {"signed", signedWith(nothing), SettingsOutcome::Loaded, IntegrityOutcome::Intact},
        {"signed, table changed", signedWith([](Bytes& b) { b[b.size() - 9] ^= 0xFF; }),
         SettingsOutcome::Loaded, IntegrityOutcome::Intact},
        {"signed, archive changed",
         signedWith(flip(static_cast<std::size_t>(record.ArchiveOffset) + 10)),
         SettingsOutcome::Loaded, IntegrityOutcome::Damaged},
        {"signed, table cut", signedWith([](Bytes& b) { b.pop_back(); }), SettingsOutcome::Damaged,
         IntegrityOutcome::Unchecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        c.change(bytes);
        const Judged j = Judge(dir, bytes);
        EXPECT_EQ(j.read, c.read);
        EXPECT_EQ(j.integrity, c.integrity);
    }
    // With all of Reserved5 zero there is no checksum to compare, and the result is Unchecked
    // instead of Damaged.
    EXPECT_EQ(Judge(dir, Installer(false)).integrity, IntegrityOutcome::Unchecked);
}

TEST(Integrity, SignedFilesAreReadBeforeTheirTable) {
    TempDir dir;
    Bytes bytes = Installer();
    ASSERT_EQ(bytes.size() % 8, 0u) << "a signature must follow the record directly";
    const std::size_t unsignedSize = bytes.size();
    PeFixture::Sign(bytes, 1536, 0x30);
    ASSERT_EQ(bytes.size(), unsignedSize + 1536);
    WriteBytes(dir.Path() / "signed.exe", bytes);
    InstallerFile in;
    ASSERT_EQ(OpenInstaller(dir / "signed.exe", in), OpenOutcome::Opened);
    // The size stops where the table begins, so the record is again found at the end of what
    // counts as the installer.
    EXPECT_EQ(in.size, static_cast<std::int64_t>(unsignedSize));
    EXPECT_TRUE(in.extent.Signed());
    EXPECT_EQ(in.extent.certificate.offset, unsignedSize);
    EXPECT_EQ(in.licence, "Licence text");
    EXPECT_EQ(in.entries.size(), 2u);

    // A table that does not end the file is no signature of it.
    bytes.push_back(0);
    // The entry still names 1536 bytes from unsignedSize, which now end one byte before the file
    // does. The table is not accepted, so the record is looked for at the real end and not found
    // there.
    const Judged j = Judge(dir, bytes);
    EXPECT_FALSE(j.extent.Signed());
    EXPECT_EQ(j.read, SettingsOutcome::Damaged);

    // The bare program is no damaged installer, signed or not.
    Bytes bare = PeFixture::Make(true);
    EXPECT_EQ(Judge(dir, bare).read, SettingsOutcome::TooShort);
    // Makes the program long enough to get past TooShort, so that the missing marker decides the
    // outcome.
    bare.resize(PeFixture::kHeaders + 40 * PeFixture::kSectionSize);
    PeLayout l;
    ASSERT_TRUE(ReadPeLayout(bare.data(), bare.size(), l));
    // A section header is 40 bytes with its raw size at offset 16, so this is the second
    // section's. Its 39 units and the first section's one make up the 40 of the resize above.
    WriteU32(&bare[l.sectionTable + 40 + 16], 39 * PeFixture::kSectionSize);
    PeFixture::Sign(bare, 1024, 0x30);
    EXPECT_EQ(Judge(dir, bare).read, SettingsOutcome::NoMarker);
}

// The uninstaller copy: [0, ArchiveOffset) of the installer, its headers
// restored from the record.
Bytes UninstallerOf(const Bytes& installer, std::size_t end) {
    const TInstallSettings s = RecordOf(installer, end);
    Bytes copy(installer.begin(), installer.begin() + s.ArchiveOffset);
    RestoreProgramHeaders(copy.data(), copy.size(), s);
    return copy;
}

// The expected copy is the whole program, with its own certificate table if signed. The table's
// bytes must therefore stay in front of the archive; only the header entry pointing to them is
// taken out and later restored.
TEST(ProgramImage, TheUninstallerIsTheBareProgramSignedOrNot) {
    for (const bool signedProgram : {false, true}) {
        SCOPED_TRACE(signedProgram);
        Bytes program = PeFixture::Make(true, 100);
        if (signedProgram) PeFixture::Sign(program, 800, 0x41);
        PeLayout l;
        ASSERT_TRUE(ReadPeLayout(program.data(), program.size(), l));
        // The bare program as it should be: with a correct checksum.
        Bytes expected = program;
        // The PE checksum leaves out its own field, hence the position given here. For a signed
        // program the sum covers the table and the entry as well.
        PeCheckSum sum(l.checkSumField);
        sum.Add(program.data(), program.size());
        WriteU32(&expected[l.checkSumField], sum.Value());

        ProductDescription product;
        product.name = "Signed";
        Bytes installer = AssembleInstaller(program, BuildArchive({}, ArchiveOptions{}), "",
                                            MakeSettings(product, false));
        const TInstallSettings record = RecordOf(installer, installer.size());
        const TInstallExtension* extension = FindExtension(record);
        ASSERT_NE(extension, nullptr);
        const std::uint32_t stored = extension->ProgramCheckSum;
        EXPECT_EQ(stored, sum.Value());
        // Inside the installer the program carries no certificate entry.
        EXPECT_EQ(ReadCertificateTable(installer.data(), l).size, 0u);
        EXPECT_EQ(UninstallerOf(installer, installer.size()), expected);
        // Signing the installer changes nothing of the copy.
        const std::size_t end = installer.size();
        // The installer's own signature changes the same header entry the program's signature
        // used, so the copy can be right only if the entry comes from the record. The old size is
        // kept in end because the record stays there while the file grows.
        PeFixture::Sign(installer, 1536, 0x30);
        // An arbitrary checksum in the installer's header; the copy still matches only if its
        // checksum is taken from the record.
        WriteU32(&installer[l.checkSumField], 0xABCDEF);
        EXPECT_EQ(UninstallerOf(installer, end), expected);
    }
}

// One byte after the 64-byte table is enough: the image is refused with an error instead of being
// built into an installer.
TEST(ProgramImage, RefusesATableThatDoesNotEndTheProgram) {
    Bytes program = PeFixture::Make(false);
    PeFixture::Sign(program, 64, 0x41);
    program.push_back(0);
    TInstallSettings settings{};
    std::string error;
    EXPECT_FALSE(PrepareProgramImage(program, MakeExtension(settings), error));
    EXPECT_NE(error.find("does not end it"), std::string::npos) << error;
}

// Without an extension the record holds no entry or checksum to give back. The installer's entry
// points past ArchiveOffset, to bytes the copy does not have, so both fields must end up zero.
TEST(ProgramImage, AnotherBuildersSignedInstallerGivesAnUninstallerWithoutItsEntry) {
    Bytes installer = Installer(false);
    const std::size_t end = installer.size();
    PeFixture::Sign(installer, 1536, 0x30);
    PeLayout l;
    ASSERT_TRUE(ReadPeLayout(installer.data(), installer.size(), l));
    const Bytes copy = UninstallerOf(installer, end);
    EXPECT_EQ(ReadCertificateTable(copy.data(), l).size, 0u);
    EXPECT_EQ(ReadU32(&copy[l.checkSumField]), 0u);
    // An unsigned one is copied as it is.
    const Bytes plain = Installer(false);
    // With no signature there is no entry to remove, and the headers must come through byte for
    // byte, checksum included.
    const TInstallSettings s = RecordOf(plain, plain.size());
    EXPECT_EQ(UninstallerOf(plain, plain.size()),
              Bytes(plain.begin(), plain.begin() + s.ArchiveOffset));
}

}  // namespace
