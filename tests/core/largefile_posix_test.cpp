// TLargeFile over POSIX files: the same results the Windows backend gives.
#include "cmfunit/largefile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Gives each test its own new directory under the system's temporary one, so fixed names such as
// "f" can't meet files left by another test or a parallel run.
class LargeFilePosix : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "largefileXXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs a writable string, and dir_ takes
        // the name only once the directory exists. If it fails, the fatal assertion keeps the test
        // body from running and dir_ stays empty.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // remove_all deletes a symbolic link itself and doesn't follow it, so the link planted by one
    // of the tests is cleared too.
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    void WriteFile(const std::string& name, const std::string& bytes) const {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test opens it.
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
    }

    fs::path dir_;
};

TEST_F(LargeFilePosix, ReadsShortAtTheEndAndNothingBeyondIt) {
    WriteFile("f", "0123456789");
    TLargeFile f;
    ASSERT_TRUE(LargeOpenRead(f, PathOf("f")));
    EXPECT_EQ(f.state, TLargeFileState::OpenRead);
    EXPECT_EQ(LargeSize(f), 10);
    EXPECT_EQ(LargePosition(f), 0);

    char buf[16] = {};
    std::uint32_t count = 10;
    // count goes in as the bytes wanted and comes back as the bytes read, so it is set again
    // before each read.
    EXPECT_EQ(LargeReadAt(f, buf, count, 6), 4u);  // 10 asked, 4 remain
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(LargePosition(f), 10);

    count = 5;
    EXPECT_EQ(LargeRead(f, buf, count), 0u);  // at the end
    EXPECT_EQ(count, 0u);

    count = 5;
    // 5,000,000,000 doesn't fit in 32 bits, so a position narrowed on the way would show up in the
    // check below.
    EXPECT_EQ(LargeReadAt(f, buf, count, 5000000000LL), 0u);  // the seek itself succeeds
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(LargePosition(f), 5000000000LL);

    // A failed seek leaves the read at the current position.
    ASSERT_TRUE(LargeSeek(f, 2));
    EXPECT_FALSE(LargeSeek(f, -1));
    EXPECT_EQ(LargePosition(f), 2);
    count = 3;
    EXPECT_EQ(LargeReadAt(f, buf, count, -1), 3u);
    EXPECT_EQ(std::string(buf, 3), "234");

    EXPECT_FALSE(LargeWrite(f, "x", 1));  // opened for reading only
    LargeClose(f);
    EXPECT_EQ(f.state, TLargeFileState::Closed);
}

TEST_F(LargeFilePosix, CreateTruncatesWritesAndReadsBack) {
    // The 100 old bytes make truncation visible: without it the size after LargeCreate would be
    // 100, not 0.
    WriteFile("f", std::string(100, 'z'));
    TLargeFile f;
    ASSERT_TRUE(LargeCreate(f, PathOf("f")));
    EXPECT_EQ(f.state, TLargeFileState::OpenReadWrite);
    EXPECT_EQ(LargeSize(f), 0);
    EXPECT_TRUE(LargeWrite(f, "", 0));
    EXPECT_EQ(LargeSize(f), 0);
    EXPECT_TRUE(LargeWrite(f, "hello", 5));
    // A negative length is refused and must leave both position and size at 5.
    EXPECT_FALSE(LargeWrite(f, "hello", -1));
    EXPECT_EQ(LargePosition(f), 5);
    EXPECT_EQ(LargeSize(f), 5);

    char buf[8] = {};
    std::uint32_t count = 8;
    // Goes back from position 5 to 1 through the same open file: 8 asked, 5 - 1 = 4 remain.
    EXPECT_EQ(LargeReadAt(f, buf, count, 1), 4u);
    EXPECT_EQ(std::string(buf, 4), "ello");
    LargeClose(f);
    EXPECT_EQ(fs::file_size(PathOf("f")), 5u);
}

TEST_F(LargeFilePosix, ClosedValuesFailEveryOperation) {
    // count is set to 4 before each read so that a 0 afterwards proves the failing call cleared
    // it. A size of 0 would also fit an empty open file; the position of -1 is what tells the two
    // apart.
    const auto expectClosed = [](TLargeFile& f) {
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
    };

    TLargeFile never;
    expectClosed(never);

    TLargeFile missing;
    EXPECT_FALSE(LargeOpenRead(missing, PathOf("missing")));
    EXPECT_EQ(missing.state, TLargeFileState::Closed);
    LargeClose(missing);
    expectClosed(missing);

    TLargeFile folder;  // a folder is not a file to read
    EXPECT_FALSE(LargeOpenRead(folder, dir_.string()));
    expectClosed(folder);

    TLargeFile noFolder;
    EXPECT_FALSE(LargeCreate(noFolder, PathOf("no/such/folder")));
    expectClosed(noFolder);

    WriteFile("f", "abc");
    TLargeFile closed;
    ASSERT_TRUE(LargeOpenRead(closed, PathOf("f")));
    LargeClose(closed);
    expectClosed(closed);
    LargeClose(closed);  // closing twice does nothing
}

// Only a free name: a file there keeps its bytes, and a symbolic link,
// even one that leads nowhere, is neither followed nor replaced.
TEST_F(LargeFilePosix, CreateNewTakesOnlyAFreeName) {
    WriteFile("kept", "keep me");
    fs::create_symlink(PathOf("target"), PathOf("link"));
    for (const char* taken : {"kept", "link"}) {
        TLargeFile f;
        EXPECT_FALSE(LargeCreateNew(f, PathOf(taken))) << taken;
        EXPECT_EQ(f.state, TLargeFileState::Closed) << taken;
    }
    // Had the link been followed, creating the file would have made its target.
    EXPECT_FALSE(fs::exists(PathOf("target")));
    std::ifstream in(PathOf("kept"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");

    TLargeFile f;
    ASSERT_TRUE(LargeCreateNew(f, PathOf("new")));
    EXPECT_EQ(f.state, TLargeFileState::OpenReadWrite);
    EXPECT_TRUE(LargeWrite(f, "abc", 3));
    EXPECT_EQ(LargeSize(f), 3);
    LargeClose(f);
}

TEST_F(LargeFilePosix, RefusesNamesItWouldCut) {
    // Build a path of exactly 259 characters out of short enough components.
    std::string path = dir_.string();
    // Each pass adds 91 characters and runs only below 158, so the path ends at 248 at most. From
    // 20 it goes to 111, then 202; the slash makes 203 and the last name gets 56 characters.
    while (path.size() + 1 + 100 < kMaxLargeFileName) {
        path += "/" + std::string(90, 'd');
        fs::create_directory(path);
    }
    path += "/";
    // The slash is appended in its own statement first, so that path.size() already counts it
    // here.
    path += std::string(kMaxLargeFileName - path.size(), 'n');
    ASSERT_EQ(path.size(), kMaxLargeFileName);

    TLargeFile f;
    EXPECT_FALSE(LargeCreate(f, path + "x"));
    EXPECT_FALSE(fs::exists(path));  // nothing made under the shortened name
    EXPECT_FALSE(fs::exists(path + "x"));
    EXPECT_EQ(f.state, TLargeFileState::Closed);

    // The longest name allowed still works, which pins the limit from both sides: 259 characters
    // pass, 260 fail.
    ASSERT_TRUE(LargeCreate(f, path));
    LargeClose(f);

    // An embedded NUL would cut the name at the system call.
    EXPECT_FALSE(LargeOpenRead(f, path + std::string("\0x", 2)));
    // The explicit length 2 keeps the NUL and the x; built from the bare literal, the string would
    // be empty. A name cut at the NUL would leave a file "g" behind.
    EXPECT_FALSE(LargeCreate(f, PathOf("g") + std::string("\0x", 2)));
    EXPECT_FALSE(fs::exists(PathOf("g")));
}

}  // namespace
