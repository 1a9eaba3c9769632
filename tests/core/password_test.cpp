// Password-protected installers: the check the builder stores, how a
// password is judged with it, and how the archive judges one when an
// installer stores no check.
#include "payload/password.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "payload/keyschedule.h"
#include "tests/core/archive_fixtures.h"
#include "tools/archivedump.h"
#include "tools/archivewriter.h"
#include "tools/installerwriter.h"

namespace {

ArchiveFile FileOf(const std::string& folder, const std::string& name, Bytes data) {
    ArchiveFile f;
    f.relativeFolder = folder;
    f.fileName = name;
    f.data = std::move(data);
    return f;
}

// A main program as the archive carries one: "MZ" and then anything.
Bytes Program(std::size_t size, unsigned seed) {
    Bytes bytes = RandomBytes(size, seed);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    return bytes;
}

struct Installer {
    std::vector<ArchiveFile> files;
    std::string mainExe = "orvdemo.exe";
    bool store = false;
    bool sealed = true;  // the check stored
};

// The installer file of `plan` enciphered with `password`, written below `dir`.
std::string Write(const TempDir& dir, const std::string& name, const Installer& plan,
                  const std::string& password) {
    ArchiveOptions options;
    options.store = plan.store;
    options.password = password;
    PasswordSalt salt;
    const Bytes archive = BuildArchive(plan.files, options, nullptr, &salt);
    ProductDescription product;
    product.name = "Protected";
    product.version = "1";
    product.mainExe = plan.mainExe;
    product.defaultFolder = "\\Protected";
    TInstallSettings settings = MakeSettings(product, false);
    if (plan.sealed) SealPassword(settings, password, salt);
    const std::string path = dir / name;
    WriteBytes(path, AssembleInstaller(RandomBytes(4000, 1), archive, "", settings));
    return path;
}

TInstallSettings SettingsOf(const std::string& path) {
    InstallerFile in;
    EXPECT_EQ(OpenInstaller(path, in), OpenOutcome::Opened);
    return in.settings;
}

const char* const kWrongPasswords[] = {"Secret", "secret ", "secre", "s", "secretsecrets", "x"};

Installer Sample() {
    Installer plan;
    plan.files = {FileOf("", "orvdemo.exe", Program(70000, 2)),
                  FileOf("\\docs", "readme.txt", TextBytes(3000))};
    return plan;
}

TEST(PasswordCheck, TellsTheRightPasswordFromWrongOnes) {
    TempDir dir;
    const TInstallSettings settings = SettingsOf(Write(dir, "setup.exe", Sample(), "secret"));
    const TInstallExtension* extension = FindExtension(settings);
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->PasswordCheckKind, kPasswordCheckSalted);
    EXPECT_EQ(CheckPassword(settings, MakeDecipherState("secret")), PasswordVerdict::Right);
    // The key schedule repeats the password over 72 bytes, so a password
    // repeated is the same key.
    EXPECT_EQ(CheckPassword(settings, MakeDecipherState("secretsecret")), PasswordVerdict::Right);
    for (const char* wrong : kWrongPasswords) {
        EXPECT_EQ(CheckPassword(settings, MakeDecipherState(wrong)), PasswordVerdict::Wrong)
            << wrong;
    }
}

TEST(PasswordCheck, IsUnknownWithoutAStoredCheck) {
    TempDir dir;
    Installer plan = Sample();
    plan.sealed = false;
    TInstallSettings settings = SettingsOf(Write(dir, "setup.exe", plan, "secret"));
    const DecipherState state = MakeDecipherState("secret");
    EXPECT_EQ(CheckPassword(settings, state), PasswordVerdict::Unknown) << "check kind 0";
    TaggedExtension(settings)->PasswordCheckKind = 2;
    EXPECT_EQ(CheckPassword(settings, state), PasswordVerdict::Unknown) << "a kind not known";
    std::memset(settings.Reserved5, 0, sizeof settings.Reserved5);
    EXPECT_EQ(CheckPassword(settings, state), PasswordVerdict::Unknown) << "another builder";
}

// The salt follows the installer's enciphered blocks: other files or another
// password give another salt and check; the same inputs the same bytes.
TEST(PasswordCheck, SaltDiffersBetweenInstallers) {
    TempDir dir;
    Installer other = Sample();
    other.files[1].data.back() ^= 1;
    const std::vector<std::string> paths = {
        Write(dir, "a.exe", Sample(), "secret"), Write(dir, "b.exe", Sample(), "secret"),
        Write(dir, "c.exe", other, "secret"), Write(dir, "d.exe", Sample(), "other")};
    std::vector<Bytes> salts, checks;
    for (const std::string& path : paths) {
        const TInstallSettings s = SettingsOf(path);
        const TInstallExtension& e = *FindExtension(s);
        salts.emplace_back(e.PasswordSalt, e.PasswordSalt + sizeof e.PasswordSalt);
        checks.emplace_back(e.PasswordCheck, e.PasswordCheck + sizeof e.PasswordCheck);
    }
    EXPECT_EQ(ReadBytes(paths[0]), ReadBytes(paths[1]));
    for (std::size_t i : {2u, 3u}) {
        EXPECT_NE(salts[i], salts[0]) << paths[i];
        EXPECT_NE(checks[i], checks[0]) << paths[i];
    }
}

// Installers without a check: what the archive can tell of a password.
TEST(TryPassword, JudgesByTheArchive) {
    struct Case {
        const char* what;
        Installer plan;
        PasswordVerdict right, wrong;
    };
    Installer packed = Sample();
    Installer stored = Sample();
    stored.store = true;
    // Stored blocks without padding, the main program not among the files:
    // nothing to judge by.
    Installer blind;
    blind.store = true;
    blind.files = {FileOf("", "data.bin", RandomBytes(65536 + 800, 3))};
    // The same with the main program: its first bytes judge, but 16 bits
    // are too few to call a password right.
    Installer blindWithProgram = blind;
    blindWithProgram.files.push_back(FileOf("", "orvdemo.exe", Program(4096, 4)));
    // Only a tiny text file, packed: its block's exact length judges.
    Installer tiny;
    tiny.mainExe = "tool.bat";
    tiny.files = {
        FileOf("", "tool.bat", Bytes{'@', 'e', 'c', 'h', 'o', ' ', 'o', 'f', 'f', '\r', '\n'})};
    const Case cases[] = {
        {"packed", packed, PasswordVerdict::Right, PasswordVerdict::Wrong},
        // Raw blocks without padding: only the main program's "MZ" judges.
        {"stored", stored, PasswordVerdict::Unknown, PasswordVerdict::Wrong},
        {"stored, nothing to judge by", blind, PasswordVerdict::Unknown, PasswordVerdict::Unknown},
        {"stored, the main program", blindWithProgram, PasswordVerdict::Unknown,
         PasswordVerdict::Wrong},
        {"one tiny file", tiny, PasswordVerdict::Right, PasswordVerdict::Wrong},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installer plan = c.plan;
        plan.sealed = false;
        const std::string path = Write(dir, "setup.exe", plan, "secret");
        InstallerFile in;
        ASSERT_EQ(OpenInstaller(path, in), OpenOutcome::Opened);
        EXPECT_EQ(TryPassword(in, MakeDecipherState("secret")), c.right);
        for (const char* wrong : kWrongPasswords)
            EXPECT_EQ(TryPassword(in, MakeDecipherState(wrong)), c.wrong) << wrong;
    }
}

// Many wrong passwords against a packed archive: not one gets through.
TEST(TryPassword, RefusesEveryWrongPasswordOfMany) {
    TempDir dir;
    Installer plan = Sample();
    plan.sealed = false;
    InstallerFile in;
    ASSERT_EQ(OpenInstaller(Write(dir, "setup.exe", plan, "secret"), in), OpenOutcome::Opened);
    int passed = 0;
    for (int i = 0; i < 500; ++i)
        passed += TryPassword(in, MakeDecipherState("guess" + std::to_string(i))) !=
                  PasswordVerdict::Wrong;
    EXPECT_EQ(passed, 0);
}

// One raw block of 7 bytes and 8 bits of zero padding, as another builder
// stores a short file. A wrong password passes that test once in 256 tries;
// alone it must never make a password right.
TEST(TryPassword, NeedsThirtyTwoBitsOfEvidence) {
    TempDir dir;
    Installer plan;
    plan.store = true;
    plan.sealed = false;
    plan.mainExe = "notes.txt";
    plan.files = {FileOf("", "notes.txt", Bytes{'n', 'o', 't', 'e', 's', '\r', '\n', 0})};
    const std::string built = Write(dir, "built.exe", plan, "secret");
    Bytes bytes = ReadBytes(built);
    {
        InstallerFile in;
        ASSERT_EQ(OpenInstaller(built, in), OpenOutcome::Opened);
        ASSERT_EQ(in.entries.size(), 1u);
        const auto block =
            static_cast<std::size_t>(in.settings.ArchiveOffset + in.entries[0].DataOffset);
        ASSERT_EQ(bytes[block + 1], 0) << "a raw block";
        const std::uint32_t bitCount = 56;
        std::memcpy(&bytes[block + offsetof(TBlockHeader, BitCount)], &bitCount, 4);
        const decltype(TArchiveEntry::FileSize) fileSize = 7;
        std::memcpy(&bytes[static_cast<std::size_t>(in.settings.ArchiveEnd) - kArchiveFooterSize -
                           kArchiveEntrySize + offsetof(TArchiveEntry, FileSize)],
                    &fileSize, sizeof fileSize);
    }
    SealInstaller(bytes);
    WriteBytes(dir / "setup.exe", bytes);
    InstallerFile in;
    ASSERT_EQ(OpenInstaller(dir / "setup.exe", in), OpenOutcome::Opened);
    int bits = -1;
    EXPECT_EQ(TryPassword(in, MakeDecipherState("secret"), &bits), PasswordVerdict::Unknown);
    EXPECT_EQ(bits, 8);
    int right = 0, passed = 0;
    for (int i = 0; i < 1500; ++i) {
        const PasswordVerdict verdict =
            TryPassword(in, MakeDecipherState("guess" + std::to_string(i)));
        right += verdict == PasswordVerdict::Right;
        passed += verdict != PasswordVerdict::Wrong;
    }
    EXPECT_EQ(right, 0);
    EXPECT_GT(passed, 0) << "about 1 in 256 wrong passwords passes the padding test";
}

TEST(TryPassword, ReportsAWrongPasswordFileInTheInspector) {
    TempDir dir;
    Installer unsealed = Sample();
    unsealed.sealed = false;
    const struct {
        const char* what;
        std::string path;
        const char* message;
    } cases[] = {
        {"with a check", Write(dir, "sealed.exe", Sample(), "secret"), "wrong password\n"},
        {"without", Write(dir, "unsealed.exe", unsealed, "secret"), "wrong password (the"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out, err;
        EXPECT_EQ(DumpTest(c.path, "secret", out, err), 0) << err.str();
        std::ostringstream out2, err2;
        EXPECT_EQ(DumpTest(c.path, "Secret", out2, err2), 1);
        EXPECT_EQ(err2.str().rfind(c.message, 0), 0u) << err2.str();
        std::ostringstream out3, err3;
        EXPECT_EQ(DumpExtract(c.path, dir / "out", "Secret", out3, err3), 1);
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out")) << "nothing extracted";
    }
}

}  // namespace
