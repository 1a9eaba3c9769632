// TLargeFile on real Windows files, on the 64-bit path and on the 32-bit
// fallback that serves when kernel32.dll lacks the 64-bit calls.
#include "cmfunit/largefile.h"

#include <cstdint>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/common/tempfolder.h"

namespace {

class LargeFileWin : public ::testing::Test {
protected:
    void TearDown() override { BindLargeFileCalls(); }

    std::string MakeFile(const std::string& name, const std::string& bytes) {
        TLargeFile f;
        const std::string path = temp_ / name;
        EXPECT_TRUE(LargeCreate(f, path));
        EXPECT_TRUE(LargeWrite(f, bytes.data(), static_cast<std::int32_t>(bytes.size())));
        LargeClose(f);
        return path;
    }

    TempFolder temp_{"largefile"};
};

TEST_F(LargeFileWin, ReadsAtAndBeyondTheEnd) {
    const std::string path = MakeFile("f.bin", "0123456789");
    TLargeFile f;
    ASSERT_TRUE(LargeOpenRead(f, path));
    EXPECT_EQ(f.state, TLargeFileState::OpenRead);
    EXPECT_EQ(f.name, path);
    EXPECT_EQ(LargeSize(f), 10);
    EXPECT_EQ(LargePosition(f), 0);

    char buf[16] = {};
    std::uint32_t count = 10;
    EXPECT_EQ(LargeReadAt(f, buf, count, 6), 4u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");

    count = 3;
    EXPECT_EQ(LargeRead(f, buf, count), 0u);
    EXPECT_EQ(count, 0u);

    count = 3;
    EXPECT_EQ(LargeReadAt(f, buf, count, 6000000000LL), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(LargePosition(f), 6000000000LL);  // the seek itself succeeded

    // A failed seek leaves the read where the file was.
    ASSERT_TRUE(LargeSeek(f, 1));
    EXPECT_FALSE(LargeSeek(f, -1));
    count = 2;
    EXPECT_EQ(LargeReadAt(f, buf, count, -5), 2u);
    EXPECT_EQ(std::string(buf, 2), "12");

    EXPECT_FALSE(LargeWrite(f, "x", 1));  // read access only
    LargeClose(f);
    EXPECT_EQ(f.state, TLargeFileState::Closed);
}

TEST_F(LargeFileWin, CreateTruncatesAndWritesWhileOthersRead) {
    const std::string path = MakeFile("f.bin", std::string(300, 'z'));
    TLargeFile w;
    ASSERT_TRUE(LargeCreate(w, path));
    EXPECT_EQ(w.state, TLargeFileState::OpenReadWrite);
    EXPECT_EQ(LargeSize(w), 0);
    EXPECT_TRUE(LargeWrite(w, "", 0));
    EXPECT_EQ(LargeSize(w), 0);
    EXPECT_TRUE(LargeWrite(w, "hello", 5));
    EXPECT_FALSE(LargeWrite(w, "hello", -1));
    EXPECT_EQ(LargePosition(w), 5);

    // Both opens share reading and writing, so a reader sees the writer's bytes.
    TLargeFile r;
    ASSERT_TRUE(LargeOpenRead(r, path));
    char buf[8] = {};
    std::uint32_t count = 8;
    EXPECT_EQ(LargeRead(r, buf, count), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    LargeClose(r);
    LargeClose(w);
}

// A create that only makes a new file: whatever has the name already (a
// file, a folder) stays as it was, and the reason says which case it was.
TEST_F(LargeFileWin, CreateNewTakesOnlyAFreeName) {
    const std::string kept = MakeFile("kept.bin", "keep me");
    ASSERT_TRUE(CreateDirectoryA((temp_ / "folder").c_str(), nullptr));
    struct Case {
        std::string path;
        bool made;
        DWORD error;  // when not made
    };
    const Case cases[] = {
        {temp_ / "new.bin", true, 0},
        {kept, false, ERROR_FILE_EXISTS},
        {temp_ / "folder", false, 0},  // refused; the reason varies by system
        {temp_ / "no-such-folder\\f.bin", false, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        TLargeFile f;
        SetLastError(0);
        EXPECT_EQ(LargeCreateNew(f, c.path), c.made) << c.path;
        if (!c.made && c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error) << c.path;
        }
        EXPECT_EQ(f.state, c.made ? TLargeFileState::OpenReadWrite : TLargeFileState::Closed);
        if (c.made) {
            EXPECT_TRUE(LargeWrite(f, "new", 3)) << c.path;
        }
        LargeClose(f);
    }
    TLargeFile r;
    ASSERT_TRUE(LargeOpenRead(r, kept));
    char buf[16] = {};
    std::uint32_t count = sizeof buf;
    EXPECT_EQ(LargeRead(r, buf, count), 7u);
    EXPECT_EQ(std::string(buf, count), "keep me");
    LargeClose(r);
    EXPECT_NE(GetFileAttributesA((temp_ / "folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(LargeFileWin, PositionsBeyond4GiBOnThe64BitPath) {
    const std::string path = temp_ / "big.bin";
    TLargeFile f;
    ASSERT_TRUE(LargeCreate(f, path));
    const std::int64_t at = (4LL << 30) + 10;
    ASSERT_TRUE(LargeSeek(f, at));
    EXPECT_EQ(LargePosition(f), at);
    if (!LargeWrite(f, "Q", 1)) {
        LargeClose(f);
        GTEST_SKIP() << "no room for a file of 4 GiB here";
    }
    EXPECT_EQ(LargeSize(f), at + 1);
    LargeClose(f);

    ASSERT_TRUE(LargeOpenRead(f, path));
    char c = 0;
    std::uint32_t count = 1;
    EXPECT_EQ(LargeReadAt(f, &c, count, at), 1u);
    EXPECT_EQ(c, 'Q');
    count = 1;
    EXPECT_EQ(LargeReadAt(f, &c, count, at - (4LL << 30)), 1u);  // the low 32 bits alone
    EXPECT_EQ(c, 0);
    LargeClose(f);
}

TEST_F(LargeFileWin, The32BitPathStopsBelow2GiB) {
    const std::string path = MakeFile("f.bin", "abcdef");
    BindLargeFileCallsTo(nullptr, nullptr);
    TLargeFile f;
    ASSERT_TRUE(LargeOpenRead(f, path));
    EXPECT_EQ(LargeSize(f), 6);
    ASSERT_TRUE(LargeSeek(f, 3));
    EXPECT_EQ(LargePosition(f), 3);

    for (const std::int64_t unreachable : {2147483648LL, 6000000000LL, -1LL}) {
        EXPECT_FALSE(LargeSeek(f, unreachable)) << unreachable;
        EXPECT_EQ(LargePosition(f), 3) << unreachable;
    }
    EXPECT_TRUE(LargeSeek(f, 2147483647LL));
    EXPECT_EQ(LargePosition(f), 2147483647LL);

    char buf[4] = {};
    std::uint32_t count = 2;
    EXPECT_EQ(LargeReadAt(f, buf, count, 4), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    LargeClose(f);

    // Each operation picks its own path: a size from the 64-bit call with
    // positions from the 32-bit one.
    BindLargeFileCallsTo(reinterpret_cast<void*>(&GetFileSizeEx), nullptr);
    ASSERT_TRUE(LargeOpenRead(f, path));
    EXPECT_EQ(LargeSize(f), 6);
    EXPECT_FALSE(LargeSeek(f, 2147483648LL));
    EXPECT_EQ(LargePosition(f), 0);
    LargeClose(f);
}

TEST_F(LargeFileWin, ClosedValuesAndRefusedNames) {
    for (const bool narrow : {false, true}) {
        if (narrow) BindLargeFileCallsTo(nullptr, nullptr);
        TLargeFile f;
        EXPECT_FALSE(LargeOpenRead(f, temp_ / "missing.bin"));
        EXPECT_EQ(f.state, TLargeFileState::Closed);
        LargeClose(f);
        char buf[4];
        std::uint32_t count = 4;
        EXPECT_EQ(LargeRead(f, buf, count), 0u);
        EXPECT_EQ(count, 0u);
        count = 4;
        EXPECT_EQ(LargeReadAt(f, buf, count, 0), 0u);
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(LargeWrite(f, "x", 1));
        EXPECT_FALSE(LargeSeek(f, 0));
        EXPECT_EQ(LargeSize(f), 0);
        EXPECT_EQ(LargePosition(f), -1);
    }

    TLargeFile f;
    EXPECT_FALSE(LargeCreate(f, temp_ / "no such folder\\f.bin"));

    // 259 characters are the most a name may have; one more is refused and
    // nothing appears under the shortened name.
    std::string path = temp_ / "";
    path += std::string(kMaxLargeFileName - path.size(), 'n');
    ASSERT_EQ(path.size(), kMaxLargeFileName);
    EXPECT_FALSE(LargeCreate(f, path + "x"));
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(LargeCreate(f, temp_ / "cut" + std::string("\0.bin", 5)));
    EXPECT_EQ(GetFileAttributesA((temp_ / "cut").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
