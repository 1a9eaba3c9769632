// The settings record at the end of an installer file: marker, short files
// and the licence between the archive and the record.
#include "payload/settingsfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kImageSize = 100;  // stands for program image plus archive

TInstallSettings MarkedRecord() {
    TInstallSettings s;
    std::memset(&s, 0, sizeof s);
    s.Marker.Set(kInstallMarker);
    s.Reserved1 = 1;
    s.ArchiveOffset = 40;
    s.ArchiveEnd = kImageSize;
    return s;
}

std::string Bytes(const TInstallSettings& s) {
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "settingsXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "setup.exe").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // image (kImageSize bytes) + licence + record
    void WriteImage(const std::string& licence, const TInstallSettings& s) const {
        WriteRaw(std::string(kImageSize, 'I') + licence + Bytes(s));
    }
    void WriteRaw(const std::string& bytes) const {
        std::ofstream(path_, std::ios::binary) << bytes;
    }

    SettingsOutcome Load() {
        std::memset(&loaded_, 0xAB, sizeof loaded_);
        licence_ = "stale";
        return LoadInstallSettings(path_, loaded_, licence_);
    }

    fs::path dir_;
    std::string path_;
    TInstallSettings loaded_;
    std::string licence_;
};

TEST_F(SettingsFile, ReadsEveryFieldFromTheLastBytes) {
    TInstallSettings s = MarkedRecord();
    s.ProductName.Set("Sample Product");
    s.Version.Set("1.2");
    s.ShortcutCaptions[5].Set("Last caption");
    s.Reserved5[779] = 0x5A;
    WriteImage("", s);
    ASSERT_EQ(Load(), SettingsOutcome::Loaded);
    EXPECT_EQ(std::memcmp(&loaded_, &s, sizeof s), 0);
    EXPECT_EQ(loaded_.ProductName.Get(), "Sample Product");
    EXPECT_EQ(licence_, "");
}

TEST_F(SettingsFile, MarkerIsLengthAndCountedCharactersInExactCase) {
    const struct {
        const char* what;
        std::uint8_t length;
        std::string slot;  // the 23 bytes behind the length byte
        bool passes;
    } cases[] = {
        {"exact", 21, "Install Files Present", true},
        {"other bytes behind the text", 21, std::string("Install Files Present") + "\x01\x7F",
         true},
        {"lower case", 21, "install files present", false},
        {"upper case", 21, "INSTALL FILES PRESENT", false},
        {"one character differs", 21, "Install Files Presenx", false},
        {"length 20", 20, "Install Files Present", false},
        {"length 22 with a 22nd character", 22, "Install Files Presents", false},
        {"length 0", 0, "", false},
        {"length 255", 255, "Install Files Present", false},
    };
    for (const auto& c : cases) {
        TInstallSettings s = MarkedRecord();
        std::memset(&s.Marker, 0, sizeof s.Marker);
        s.Marker.length = c.length;
        std::memcpy(s.Marker.chars, c.slot.data(), c.slot.size());
        WriteImage("", s);
        EXPECT_EQ(HasInstallMarker(s), c.passes) << c.what;
        EXPECT_EQ(Load(), c.passes ? SettingsOutcome::Loaded : SettingsOutcome::NoMarker) << c.what;
    }
}

TEST_F(SettingsFile, ShortOrMissingFilesCarryNoRecord) {
    EXPECT_EQ(Load(), SettingsOutcome::CannotOpen);

    const std::string record = Bytes(MarkedRecord());
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kSettingsSize - 1}) {
        // The tail of a marked record, one byte (or more) short of a whole one.
        WriteRaw(record.substr(record.size() - size));
        EXPECT_EQ(Load(), SettingsOutcome::TooShort) << size;
        // The caller's record is left as it was.
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&loaded_)[0], 0xAB);
        EXPECT_EQ(licence_, "");
    }

    // A record alone, nothing before it, is a whole file of 7796 bytes.
    TInstallSettings s = MarkedRecord();
    s.ArchiveEnd = 0;
    WriteRaw(Bytes(s));
    EXPECT_EQ(Load(), SettingsOutcome::Loaded);
}

TEST_F(SettingsFile, LicenceBetweenArchiveAndRecord) {
    const std::string text = "Terms\r\nMore terms\r\n";
    const struct {
        const char* what;
        std::string licence;  // bytes between image and record
        std::uint8_t hasLicence;
        std::int32_t archiveEnd;  // where the record says the licence starts
        std::uint8_t wantFlag;
        std::string wantText;
    } cases[] = {
        {"whole text", text, 1, kImageSize, 1, text},
        {"any non-zero flag", text, 0x80, kImageSize, 0x80, text},
        {"cut at a zero byte", std::string("ab\0cd", 5), 1, kImageSize, 1, "ab"},
        {"zero byte first", std::string("\0cd", 3), 1, kImageSize, 1, ""},
        {"flag clear: bytes ignored", text, 0, kImageSize, 0, ""},
        {"L = 0 keeps the flag", "", 1, kImageSize, 1, ""},
        {"starting earlier takes image bytes", "xy", 1, kImageSize - 2, 1, "IIxy"},
        {"negative L clears the flag", "", 1, kImageSize + 1, 0, ""},
        {"negative L, flag clear", "", 0, kImageSize + 1, 0, ""},
        {"archive end before the file start", text, 1, -5, 0, ""},
        {"most negative archive end", text, 1, INT32_MIN, 0, ""},
    };
    for (const auto& c : cases) {
        TInstallSettings s = MarkedRecord();
        s.HasLicence = c.hasLicence;
        s.ArchiveEnd = c.archiveEnd;
        WriteImage(c.licence, s);
        ASSERT_EQ(Load(), SettingsOutcome::Loaded) << c.what;
        EXPECT_EQ(loaded_.HasLicence, c.wantFlag) << c.what;
        EXPECT_EQ(licence_, c.wantText) << c.what;
        EXPECT_EQ(loaded_.ArchiveEnd, c.archiveEnd) << c.what;
    }
}

TEST_F(SettingsFile, RecordBehindTwoGibibytesIsFoundWith64BitPositions) {
    // A sparse file of 3 GiB: the record lies beyond every 32-bit signed
    // position, and a licence spanning from ArchiveEnd = 0 to the record would
    // be longer than one 32-bit read: the flag is cleared, nothing allocated.
    TInstallSettings s = MarkedRecord();
    s.HasLicence = 1;
    s.ArchiveEnd = 0;
    const std::int64_t size = 3LL << 30;
    {
        std::ofstream out(path_, std::ios::binary);
        out.seekp(size - static_cast<std::int64_t>(kSettingsSize));
        out << Bytes(s);
    }
    if (static_cast<std::int64_t>(fs::file_size(path_)) != size) {
        GTEST_SKIP() << "no large sparse files here";
    }
    ASSERT_EQ(Load(), SettingsOutcome::Loaded);
    EXPECT_EQ(loaded_.HasLicence, 0);
    EXPECT_EQ(licence_, "");
}

}  // namespace
