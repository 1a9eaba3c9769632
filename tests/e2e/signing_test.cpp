// Signed installers under Wine, in two halves around the host's signing
// tool (signing.sh runs them): Build makes the installers, the script signs
// them, Install runs them. The folder they share is ORV_SIGNING_DIR (a host
// path); without it both are skipped.
//
// Build writes plain.exe (built on this build's setup.exe) and onsigned.exe
// (built on signed-setup.exe, the bare program the script signed). The
// script signs both (plain-signed.exe, onsigned-signed.exe) and derives
// tampered.exe (one archive byte changed) and table-changed.exe (one byte of
// the certificate table changed) from plain-signed.exe. Install leaves the
// uninstaller of onsigned-signed.exe as orvui-installed.exe for the script
// to verify.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/registration.h"
#include "payload/peimage.h"
#include "tests/common/productplaces.h"
#include "tests/e2e/driver.h"
#include "tools/archivedump.h"

namespace {

using namespace e2e;

std::string SharedFolder() {
    const char* host = std::getenv("ORV_SIGNING_DIR");
    if (!host || !*host) return "";
    std::string folder = std::string("Z:") + host + "\\";
    for (char& c : folder)
        if (c == '/') c = '\\';
    return folder;
}

InstallerPlan Plan(const std::string& stub) {
    InstallerPlan plan;
    plan.product.name = "Orvalent Signed";
    plan.product.version = "1.0";
    plan.product.publisher = "Orvalent Test Publisher";
    plan.product.mainExe = "orvsigned.exe";
    plan.product.defaultFolder = "\\Glenthorpe E2E\\Signed";
    ArchiveFile main;
    main.fileName = "orvsigned.exe";
    main.data = ReadBytes(DemoProgramPath());
    ArchiveFile data;
    data.fileName = "data.bin";
    data.relativeFolder = "\\data";
    data.data = RandomBytes(150000, 3);
    plan.files = {main, data};
    plan.hasLicence = true;
    plan.licence = "Signed licence.\r\n";
    plan.stub = stub;
    return plan;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `exe /S /LOG=...`; its exit code and log.
DWORD RunSilently(const std::string& exe, std::string& log) {
    const std::string logPath = exe + ".log";
    DeleteFileA(logPath.c_str());
    SetupProcess process;
    EXPECT_TRUE(process.Start(exe, "/S /LOG=" + logPath));
    DWORD code = 99;
    EXPECT_TRUE(process.WaitForExit(kInstallWaitMs, &code));
    log = ReadText(logPath);
    return code;
}

// A well-formed program: no certificate entry past its end, and the PE
// checksum it states is the one its bytes give.
void ExpectWellFormed(const std::vector<std::uint8_t>& image) {
    PeLayout layout;
    ASSERT_TRUE(ReadPeLayout(image.data(), image.size(), layout));
    const PeCertificateTable table = ReadCertificateTable(image.data(), layout);
    EXPECT_LE(std::uint64_t{table.offset} + table.size, image.size());
    PeCheckSum sum(layout.checkSumField);
    sum.Add(image.data(), image.size());
    EXPECT_EQ(ReadU32(image.data() + layout.checkSumField), sum.Value());
}

void Uninstall(const InstallerPlan& plan) {
    const std::string command =
        ReadMachineValue(ProductEntryKey(plan.product), kQuietUninstallStringValue);
    ASSERT_FALSE(command.empty());
    SetupProcess process;
    ASSERT_TRUE(process.StartCommandLine(command));
    DWORD code = 99;
    EXPECT_TRUE(process.WaitForExit(kInstallWaitMs, &code));
    EXPECT_EQ(code, 0u);
}

std::string Info(const std::string& path) {
    std::ostringstream out, err;
    DumpInfo(path, out, err);
    return out.str() + err.str();
}

}  // namespace

TEST(Signing, Build) {
    const std::string folder = SharedFolder();
    if (folder.empty()) GTEST_SKIP() << "run by signing.sh";
    // The linker's own PE checksum of this build's program, as the checksum
    // the uninstaller copy is given is computed.
    const std::vector<std::uint8_t> bare = ReadBytes(SetupImagePath());
    ExpectWellFormed(bare);
    ASSERT_EQ(BuildInstallerFile(Plan(""), folder + "plain.exe"), "");
    ASSERT_EQ(BuildInstallerFile(Plan(folder + "signed-setup.exe"), folder + "onsigned.exe"), "");
}

TEST(Signing, Install) {
    const std::string folder = SharedFolder();
    if (folder.empty()) GTEST_SKIP() << "run by signing.sh";
    const std::string uninstaller = UninstallerOf(Plan("").product);
    std::string log;

    // A signed installer finds its record before the signature, passes its
    // check and installs; its uninstaller is the bare program, unsigned.
    EXPECT_NE(Info(folder + "plain-signed.exe").find("Signed            yes"), std::string::npos);
    EXPECT_NE(Info(folder + "plain-signed.exe").find("Integrity         passes"),
              std::string::npos);
    EXPECT_EQ(RunSilently(folder + "plain-signed.exe", log), 0u) << log;
    const std::vector<std::uint8_t> plainCopy = ReadBytes(uninstaller);
    ExpectWellFormed(plainCopy);
    const std::vector<std::uint8_t> bare = ReadBytes(SetupImagePath());
    EXPECT_EQ(plainCopy, bare);
    Uninstall(Plan(""));

    // Changed after signing: damaged. The table's own bytes are for the
    // signature's check, not this one.
    EXPECT_NE(Info(folder + "tampered.exe").find("FAILS"), std::string::npos);
    EXPECT_EQ(RunSilently(folder + "tampered.exe", log), 1u);
    EXPECT_NE(log.find("error: The installer is damaged. Please download it again."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("exit code 1"), std::string::npos) << log;
    EXPECT_EQ(RunSilently(folder + "table-changed.exe", log), 0u) << log;
    Uninstall(Plan(""));

    // Built on a signed bare program: the uninstaller is that program, byte
    // for byte, signature and all.
    EXPECT_EQ(RunSilently(folder + "onsigned-signed.exe", log), 0u) << log;
    const std::vector<std::uint8_t> signedCopy = ReadBytes(uninstaller);
    ExpectWellFormed(signedCopy);
    EXPECT_EQ(signedCopy, ReadBytes(folder + "signed-setup.exe"));
    EXPECT_TRUE(WriteBytes(folder + "orvui-installed.exe", signedCopy));
    Uninstall(Plan(folder + "signed-setup.exe"));
}
