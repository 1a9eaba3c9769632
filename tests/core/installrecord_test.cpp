// The install record: what is written reads back exactly, a run cut short
// leaves a record good up to its last whole line, and any changed byte is
// caught before a line of it is trusted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/installrecord.h"
#include "engine/versionorder.h"
#include "payload/integrity.h"

namespace {

std::string TempPath(const char* name) {
    return ::testing::TempDir() + "installrecord_" + name + std::to_string(::getpid());
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::vector<RecordEntry> kSample = {
    {RecordKind::Product,
     {"Orvalent Demo", "2.5 beta", "orvdemo.exe", "C:\\P\\Demo", "\\G\\D", ""}},
    {RecordKind::Folder, {"C:\\P\\Demo"}},
    {RecordKind::File, {"C:\\P\\Demo\\a.txt", ""}},
    {RecordKind::File, {"C:\\P\\Demo\\b.txt", "C:\\P\\Demo\\b.txt.orv-kept"}},
    // Every character the format must carry through a field.
    {RecordKind::Value, {"HKLM", "Soft\\Key", "tab\there", "sline\nbreak\r\\end\\"}},
    {RecordKind::Key, {"HKCU", ""}},
    {RecordKind::Done, {}},
};

std::string Written(const std::vector<RecordEntry>& entries) {
    const std::string path = TempPath("w");
    {
        InstallRecordWriter writer;
        EXPECT_TRUE(writer.Create(path));
        for (const RecordEntry& e : entries) EXPECT_TRUE(writer.Add(e.kind, e.fields));
    }
    std::string bytes = ReadAll(path);
    std::remove(path.c_str());
    return bytes;
}

void ExpectSame(const std::vector<RecordEntry>& got, const std::vector<RecordEntry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(static_cast<char>(got[i].kind), static_cast<char>(want[i].kind)) << i;
        EXPECT_EQ(got[i].fields, want[i].fields) << i;
    }
}

}  // namespace

TEST(InstallRecord, ReadsBackWhatWasWritten) {
    const std::string path = TempPath("r");
    {
        InstallRecordWriter writer;
        ASSERT_TRUE(writer.Create(path));
        for (const RecordEntry& e : kSample) ASSERT_TRUE(writer.Add(e.kind, e.fields));
    }
    const Result<std::vector<RecordEntry>> read = ReadInstallRecord(path);
    std::remove(path.c_str());
    ASSERT_TRUE(read.Ok()) << read.Message();
    ExpectSame(read.Value(), kSample);
}

namespace {

// A record as the program wrote it before its texts were UTF-8: the first
// format's name, and a file name in the system's code page (1252: "é" is
// one byte). Only such a record's fields go through the legacy reader.
std::string LegacyRecord(const std::vector<std::string>& lines) {
    static const char hex[] = "0123456789abcdef";
    std::string bytes;
    Crc32 crc;
    for (const std::string& line : lines) {
        const std::size_t start = bytes.size();
        bytes += line + "\t";
        crc.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()) + start, bytes.size() - start);
        const std::uint32_t value = crc.Value();
        const std::size_t check = bytes.size();
        for (int i = 0; i < 8; ++i) bytes += hex[(value >> (28 - 4 * i)) & 0xF];
        bytes += "\n";
        crc.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()) + check, 9);
    }
    return bytes;
}

std::string Marked(const std::string& field) { return "<" + field + ">"; }

}  // namespace

TEST(InstallRecord, OnlyARecordOfTheFirstFormatGoesThroughTheLegacyReader) {
    const std::string legacy =
        LegacyRecord({kLegacyRecordMagic, "F\tC:\\\\P\\\\R\xe9sum\xe9.txt\t", "X"});
    const Result<std::vector<RecordEntry>> old = ParseInstallRecord(legacy, Marked);
    ASSERT_TRUE(old.Ok()) << old.Message();
    ASSERT_EQ(old.Value().size(), 2u);
    EXPECT_EQ(old.Value()[0].fields, (std::vector<std::string>{"<C:\\P\\R\xe9sum\xe9.txt>", "<>"}));
    // Without a reader the bytes stay as they are, as before.
    const Result<std::vector<RecordEntry>> raw = ParseInstallRecord(legacy);
    ASSERT_TRUE(raw.Ok()) << raw.Message();
    EXPECT_EQ(raw.Value()[0].Field(0), "C:\\P\\R\xe9sum\xe9.txt");

    const Result<std::vector<RecordEntry>> now = ParseInstallRecord(Written(kSample), Marked);
    ASSERT_TRUE(now.Ok()) << now.Message();
    ExpectSame(now.Value(), kSample);
}

// Cut anywhere, as a killed run leaves it: the whole lines before the cut
// read back, the unfinished one is left out.
TEST(InstallRecord, ACutRecordReadsUpToItsLastWholeLine) {
    const std::string bytes = Written(kSample);
    std::size_t wholeLines = 0;
    for (std::size_t cut = bytes.find('\n') + 1; cut <= bytes.size(); ++cut) {
        const Result<std::vector<RecordEntry>> read = ParseInstallRecord(bytes.substr(0, cut));
        ASSERT_TRUE(read.Ok()) << cut << ": " << read.Message();
        if (bytes[cut - 1] == '\n' && cut > bytes.find('\n') + 1) ++wholeLines;
        ASSERT_EQ(read.Value().size(), wholeLines) << cut;
        ExpectSame(read.Value(),
                   std::vector<RecordEntry>(kSample.begin(), kSample.begin() + wholeLines));
    }
}

// Every byte changed in turn, and lines dropped or swapped: refused.
TEST(InstallRecord, AnyChangeIsCaught) {
    const std::string bytes = Written(kSample);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string changed = bytes;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        const Result<std::vector<RecordEntry>> read = ParseInstallRecord(changed);
        // Turning the last line break into another byte only unfinishes that line.
        if (i == bytes.size() - 1) {
            ASSERT_TRUE(read.Ok());
            EXPECT_EQ(read.Value().size(), kSample.size() - 1);
            continue;
        }
        EXPECT_FALSE(read.Ok()) << "byte " << i;
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\n', start) + 1;
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    std::string dropped, swapped;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 2) dropped += lines[i];
        swapped += lines[i == 2 ? 3 : i == 3 ? 2 : i];
    }
    EXPECT_FALSE(ParseInstallRecord(dropped).Ok());
    EXPECT_FALSE(ParseInstallRecord(swapped).Ok());
    EXPECT_FALSE(ParseInstallRecord("").Ok()) << "an empty file is no record";
    EXPECT_FALSE(ReadInstallRecord(TempPath("missing")).Ok());
}

// New files' lines may wait in memory; what is on disk at every step is a
// sound record, held lines reach it before the next line that may not wait,
// the held lines never grow past their bound, and the close writes the rest.
TEST(InstallRecord, HeldLinesReachTheFileInOrder) {
    const std::string path = TempPath("held");
    auto onDisk = [&path] {
        const Result<std::vector<RecordEntry>> read = ParseInstallRecord(ReadAll(path));
        EXPECT_TRUE(read.Ok()) << read.Message();
        return read.Ok() ? read.Value().size() : std::size_t{0};
    };
    const RecordEntry newFile = {RecordKind::File, {"C:\\P\\Demo\\new.txt", ""}};
    std::vector<RecordEntry> added;
    {
        InstallRecordWriter writer;
        ASSERT_TRUE(writer.Create(path));
        for (const RecordEntry& e : {kSample[0], kSample[1]}) {
            ASSERT_TRUE(writer.Add(e.kind, e.fields));
            added.push_back(e);
        }
        EXPECT_EQ(onDisk(), 2u);
        ASSERT_TRUE(writer.Add(newFile.kind, newFile.fields, true));
        added.push_back(newFile);
        EXPECT_EQ(onDisk(), 2u) << "a new file's line waits";
        // A file moved aside is written at once, after the held line.
        ASSERT_TRUE(writer.Add(kSample[3].kind, kSample[3].fields));
        added.push_back(kSample[3]);
        EXPECT_EQ(onDisk(), 4u);
        // Held lines are written once they fill the buffer (each of these
        // is over 20 bytes), never all kept.
        for (std::size_t held = 0; onDisk() == 4; ++held) {
            ASSERT_LE(held * 20, InstallRecordWriter::kHeldBytes) << "the held lines are unbounded";
            ASSERT_TRUE(writer.Add(newFile.kind, newFile.fields, true));
            added.push_back(newFile);
        }
        EXPECT_EQ(onDisk(), added.size());
        ASSERT_TRUE(writer.Add(newFile.kind, newFile.fields, true));
        added.push_back(newFile);
    }
    const Result<std::vector<RecordEntry>> read = ReadInstallRecord(path);
    std::remove(path.c_str());
    ASSERT_TRUE(read.Ok()) << read.Message();
    ExpectSame(read.Value(), added);
}

TEST(VersionOrder, ComparesNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.0", "1.0", 0},
        {"1", "1.0.0", 0},
        {"1.2", "1.10", -1},
        {"2.0", "1.9.9", 1},
        {"2.5 beta", "2.5", 0},
        {"2.5beta", "2.5.1", -1},
        {"beta", "0", 0},
        {"", "0.0.1", -1},
        {"10.0", "9.99", 1},
        {"1..2", "1", 0},
        {"1.2.", "1.2", 0},
        {"3.0.0.1", "3", 1},
        {"99999999999999999999", "1", 1},
    };
    for (const Case& c : cases) {
        const int got = CompareVersions(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
        const int back = CompareVersions(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.order) << c.b << " vs " << c.a;
    }
}
