// Opening an installer: the one judgement the program, the inspector and the
// fuzz target share. A good file opens whole; each damaged record or
// directory gives its outcome and says why.
#include "payload/installerfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/core/archive_fixtures.h"
#include "tools/installerwriter.h"

namespace {

// stub (300) | archive of two files | licence | record
Bytes GoodInstaller() {
    ArchiveFile a, b;
    a.fileName = "a.txt";
    a.data = Bytes(100, 'a');
    b.fileName = "b.txt";
    b.relativeFolder = "\\sub";
    b.data = Bytes(200, 'b');
    ProductDescription product;
    product.name = "Test";
    // The stub's 300 bytes fix ArchiveOffset at 300. The tests below count on that, both in the
    // expected offset and in choosing byte 310 as one inside the archive.
    return AssembleInstaller(Bytes(300, 'S'), BuildArchive({a, b}, ArchiveOptions{}),
                             "Licence\r\ntext", MakeSettings(product, true));
}

// Rewrites the settings record, which is the last kSettingsSize bytes of the file, so b must be at
// least that long. The new seal lets the changed values get past the integrity check; without it
// OpenInstaller would answer NotIntact and the later checks would not be reached.
void ChangeRecord(Bytes& b, const std::function<void(TInstallSettings&)>& change) {
    TInstallSettings s;
    std::memcpy(&s, b.data() + b.size() - kSettingsSize, kSettingsSize);
    change(s);
    std::memcpy(b.data() + b.size() - kSettingsSize, &s, kSettingsSize);
    SealInstaller(b);  // as a builder that wrote those values would
}

TEST(OpenInstaller, ReadsRecordLicenceAndDirectory) {
    TempDir dir;
    const Bytes bytes = GoodInstaller();
    WriteBytes(dir.Path() / "setup.exe", bytes);
    InstallerFile in;
    ASSERT_EQ(OpenInstaller(dir / "setup.exe", in), OpenOutcome::Opened);
    EXPECT_EQ(in.size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(in.settings.ArchiveOffset, 300);
    EXPECT_EQ(in.licence, "Licence\r\ntext");
    EXPECT_EQ(std::memcmp(in.header.Magic, "KVZ1", 4), 0);
    EXPECT_EQ(in.footer.EntryCount, 2);
    ASSERT_EQ(in.entries.size(), 2u);
    EXPECT_EQ(in.entries[0].FileName.Get(), "a.txt");
    EXPECT_EQ(in.entries[1].RelativeFolder.Get(), "\\sub");
    // dataEnd counts from the start of the archive, not of the file. Back from ArchiveEnd come the
    // 8-byte footer and two directory entries of 856 bytes; taking off the 300 bytes of stub makes
    // the rest relative.
    EXPECT_EQ(in.dataEnd, in.settings.ArchiveEnd - 8 - 2 * 856 - 300);
    EXPECT_EQ(OpenOutcomeText(OpenOutcome::Opened, in), "");
}

TEST(OpenInstaller, RefusesWhatSetupCannotInstall) {
    TempDir dir;
    const Bytes good = GoodInstaller();
    // Turns a change to the record into a change to the whole file, the form the table needs. The
    // change is captured by value because the returned function outlives the argument.
    const auto record = [](std::function<void(TInstallSettings&)> change) {
        return [change](Bytes& b) { ChangeRecord(b, change); };
    };
    // Each row does one kind of damage and gives the outcome and a piece of the message. The rows
    // that change the record or the footer seal the file again, so that the later checks are the
    // ones that refuse it.
    const struct {
        const char* name;
        std::function<void(Bytes&)> spoil;
        OpenOutcome outcome;
        const char* message;
    } cases[] = {
        {"too short", [](Bytes& b) { b.resize(100); }, OpenOutcome::TooShort, "too short"},
        {"no marker", [](Bytes& b) { b[b.size() - kSettingsSize + 1] = 'i'; },
         OpenOutcome::NoMarker, "marker"},
        {"a byte of the archive changed", [](Bytes& b) { b[310] ^= 1; }, OpenOutcome::NotIntact,
         "integrity check FAILS"},
        // The bounds of the engine and the inspector together.
        {"archive end in the record",
         [](Bytes& b) {
             // The first byte of the record. An archive ending at recordStart + 1 would overlap
             // the record by one byte, the smallest overlap there can be.
             const auto recordStart = static_cast<std::int32_t>(b.size() - kSettingsSize);
             ChangeRecord(b, [&](TInstallSettings& s) { s.ArchiveEnd = recordStart + 1; });
         },
         OpenOutcome::BadPositions, "do not fit a file of"},
        {"archive end negative", record([](TInstallSettings& s) { s.ArchiveEnd = -8; }),
         OpenOutcome::BadPositions, "ArchiveEnd -8"},
        {"archive offset 0", record([](TInstallSettings& s) { s.ArchiveOffset = 0; }),
         OpenOutcome::BadPositions, "ArchiveOffset 0"},
        {"archive offset negative", record([](TInstallSettings& s) { s.ArchiveOffset = -1; }),
         OpenOutcome::BadPositions, "do not fit"},
        {"archive offset at its end",
         record([](TInstallSettings& s) { s.ArchiveOffset = s.ArchiveEnd; }),
         OpenOutcome::BadPositions, "do not fit"},
        {"footer before the file", record([](TInstallSettings& s) {
             // These positions are in order and inside the file, so the bounds let them pass. But
             // an archive of three bytes cannot hold the 8-byte footer, which would have to begin
             // at 4 - 8 = -4.
             s.ArchiveOffset = 1;
             s.ArchiveEnd = 4;
         }),
         OpenOutcome::NoFooter, "footer"},
        {"more entries than the archive holds",
         [](Bytes& b) {
             TInstallSettings s;
             std::memcpy(&s, b.data() + b.size() - kSettingsSize, kSettingsSize);
             // The entry count is the last four bytes before ArchiveEnd. The archive holds two
             // entries, so a count of 3 claims one too many.
             const std::int32_t count = 3;
             std::memcpy(b.data() + s.ArchiveEnd - 4, &count, 4);
             SealInstaller(b);
         },
         OpenOutcome::NoDirectory, "directory of 3 entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row spoils a fresh copy, so damage does not add up from row to row.
        Bytes bytes = good;
        c.spoil(bytes);
        WriteBytes(dir.Path() / "spoilt.exe", bytes);
        InstallerFile in;
        const OpenOutcome outcome = OpenInstaller(dir / "spoilt.exe", in);
        EXPECT_EQ(outcome, c.outcome);
        // The text is made from what OpenInstaller left in the structure, so a refused file must
        // still leave its positions there: one row expects to read "ArchiveEnd -8".
        const std::string text = OpenOutcomeText(outcome, in);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    InstallerFile missing;
    EXPECT_EQ(OpenInstaller(dir / "missing.exe", missing), OpenOutcome::CannotOpen);
}

// A damaged ArchiveEnd sizes the licence: nothing it sizes may be read, or
// even allocated, before the integrity check has passed the record.
TEST(OpenInstaller, ChecksIntegrityBeforeTheRecordSizesAnything) {
    TempDir dir;
    Bytes bytes = GoodInstaller();
    TInstallSettings s;
    std::memcpy(&s, bytes.data() + bytes.size() - kSettingsSize, kSettingsSize);
    s.ArchiveEnd = 1;  // a licence of nearly the whole file
    // Written back without SealInstaller, unlike in ChangeRecord, so the record no longer agrees
    // with the integrity check.
    std::memcpy(bytes.data() + bytes.size() - kSettingsSize, &s, kSettingsSize);
    WriteBytes(dir.Path() / "damaged.exe", bytes);
    InstallerFile in;
    EXPECT_EQ(OpenInstaller(dir / "damaged.exe", in), OpenOutcome::NotIntact);
    EXPECT_EQ(in.integrity, IntegrityOutcome::Damaged);
    // With ArchiveEnd at 1 the licence would run from byte 1 to the record. An empty licence and
    // no entries show that the value was not used.
    EXPECT_EQ(in.licence, "");
    EXPECT_TRUE(in.entries.empty());
}

}  // namespace
