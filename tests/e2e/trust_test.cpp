// What a user can write, an uninstall or install with administrator rights
// must not obey: a rewritten record of an install just for the user, links
// planted in the product's folder or at the log's path, and the switch the
// uninstaller passes to its own copy. Under Wine every program runs with
// administrator rights, so an uninstall of an install for the user is the
// elevated one here. Links are Unix symbolic links in the prefix's drive C,
// which Wine reports as reparse points.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cmfunit/folders.h"
#include "cmfunit/text.h"
#include "engine/installrecord.h"
#include "engine/registration.h"
#include "tests/common/plantedlink.h"
#include "tests/common/productplaces.h"
#include "tests/common/registrykeys.h"
#include "tests/common/productplaces.h"
#include "tests/common/tempfolder.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/machinestate.h"

namespace {

using namespace e2e;

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ProgramOf(const std::string& commandLine) {
    if (!commandLine.empty() && commandLine[0] == '"')
        return commandLine.substr(1, commandLine.find('"', 1) - 1);
    return commandLine.substr(0, commandLine.find(' '));
}

// A product with its main program, a file in "bin" and one in "data".
struct Product {
    Product(const std::string& tag, const std::string& scope) : folder("trust-" + tag) {
        ProductDescription& d = plan.product;
        d.name = "Orvalent Trust " + tag + " " + Pid();
        d.version = "1.0";
        d.scope = scope;
        d.mainExe = "orvtrust" + tag + Pid() + ".exe";
        d.defaultFolder = "\\Glenthorpe E2E\\Trust " + tag + " " + Pid();
        plan.files.push_back(FileOf("", d.mainExe, ReadBytes(DemoProgramPath())));
        plan.files.push_back(FileOf("\\bin", "tool.dll", BytesOf("the product's tool")));
        plan.files.push_back(FileOf("\\data", "notes.txt", BytesOf("the product's notes")));
        exe = folder / "setup.exe";
        EXPECT_EQ(BuildInstallerFile(plan, exe), "");
    }
    HKEY Root() const {
        return plan.product.scope == "user" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    }
    std::map<std::string, std::string> Entry() const {
        return ValuesOf(ProductEntryKey(plan.product), Root());
    }
    std::string Quiet() const { return Entry()["QuietUninstallString"]; }
    std::string Installed() const { return Entry()["InstallLocation"]; }
    std::string Log() const { return folder / "uninstall.txt"; }
    DWORD Uninstall(const std::string& more = "") const {
        return RunToEnd(Quiet() + " /LOG=" + Log() + more);
    }

    TempFolder folder;
    InstallerPlan plan;
    std::string exe;
};

// The record at `path` with `extra` added before its last line.
void AddToRecord(const std::string& path, const RecordEntry& extra) {
    Result<std::vector<RecordEntry>> lines = ReadInstallRecord(path);
    ASSERT_TRUE(lines.Ok()) << lines.Message();
    std::vector<RecordEntry> entries = lines.Take();
    entries.insert(entries.end() - 1, extra);
    InstallRecordWriter writer;
    ASSERT_TRUE(writer.Create(path));
    for (const RecordEntry& e : entries) ASSERT_TRUE(writer.Add(e.kind, e.fields));
    writer.Close();
}

TEST(ElevatedUserUninstall, RefusesARecordThatReachesOutsideTheUsersPlaces) {
    PendingRenamesKept pending;
    Product p("User", "user");
    ASSERT_EQ(RunToEnd("\"" + p.exe + "\" /S"), 0u);
    const std::string installed = p.Installed();
    const std::string record = p.Entry()["InstallRecord"];
    ASSERT_TRUE(Exists(installed + "\\bin\\tool.dll"));
    const std::vector<std::uint8_t> trueRecord = ReadBytes(record);

    // Another vendor's folder and the machine's key, which the user cannot
    // write but the elevated uninstall could delete.
    const std::string vendor = GetProgramFilesPath().Value() + "\\OrvTrust Other " + Pid();
    const std::string theirs = vendor + "\\App";
    const std::string machineKey = "Software\\OrvTrust Machine " + Pid();
    CreateDirectoryA(vendor.c_str(), nullptr);
    CreateDirectoryA(theirs.c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(theirs + "\\app.exe", BytesOf("theirs")));
    ASSERT_TRUE(SetMachineValue(machineKey, "kept", "yes"));

    const struct {
        const char* what;
        RecordEntry line;
    } cases[] = {
        {"another vendor's folder", {RecordKind::Folder, {theirs}}},
        {"a file outside the profile", {RecordKind::File, {theirs + "\\app.exe", ""}}},
        {"a key of the machine", {RecordKind::Key, {"HKLM", machineKey}}},
        {"a value under an unknown root", {RecordKind::Value, {"HKXX", machineKey, "kept", ""}}},
        {"a service", {RecordKind::Service, {"OrvTrustSvc" + Pid(), theirs + "\\app.exe"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(record, trueRecord));
        AddToRecord(record, c.line);
        EXPECT_EQ(p.Uninstall(), 1u);
        EXPECT_NE(ReadText(p.Log()).find("reaches outside the user's own folders and keys"),
                  std::string::npos)
            << ReadText(p.Log());
        EXPECT_EQ(ReadText(theirs + "\\app.exe"), "theirs");
        EXPECT_EQ(ValuesOf(machineKey)["kept"], "yes");
        EXPECT_TRUE(Exists(installed + "\\bin\\tool.dll")) << "nothing of the product went";
        EXPECT_TRUE(Exists(record));
    }

    // The true record removes the product.
    ASSERT_TRUE(WriteBytes(record, trueRecord));
    EXPECT_EQ(p.Uninstall(), 0u) << ReadText(p.Log());
    EXPECT_FALSE(Exists(installed));
    RemoveTree(vendor);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, machineKey.c_str());
}

// The same rule for a reinstall or upgrade with administrator rights: it
// stops the installed version's services and deletes what its record lists
// and the new version does not, so a rewritten record of an install for the
// user makes it refuse before anything changes.
TEST(ElevatedUserReinstall, RefusesARecordThatReachesOutsideTheUsersPlaces) {
    PendingRenamesKept pending;
    Product p("Again", "user");
    ASSERT_EQ(RunToEnd("\"" + p.exe + "\" /S"), 0u);
    const std::string installed = p.Installed();
    const std::string record = p.Entry()["InstallRecord"];
    const std::vector<std::uint8_t> trueRecord = ReadBytes(record);
    // The installed version's own file, which the refused run must leave.
    ASSERT_TRUE(DeleteFileA((installed + "\\data\\notes.txt").c_str()));

    const std::string vendor = GetProgramFilesPath().Value() + "\\OrvTrust Again " + Pid();
    const std::string theirs = vendor + "\\App";
    const std::string machineKey = "Software\\OrvTrust Again " + Pid();
    CreateDirectoryA(vendor.c_str(), nullptr);
    CreateDirectoryA(theirs.c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(theirs + "\\app.exe", BytesOf("theirs")));
    ASSERT_TRUE(SetMachineValue(machineKey, "kept", "yes"));

    const struct {
        const char* what;
        RecordEntry line;
    } cases[] = {
        {"a file outside the profile", {RecordKind::File, {theirs + "\\app.exe", ""}}},
        {"another vendor's folder", {RecordKind::Folder, {theirs}}},
        {"a key of the machine", {RecordKind::Key, {"HKLM", machineKey}}},
        {"a service", {RecordKind::Service, {"OrvTrustSvc" + Pid(), theirs + "\\app.exe"}}},
    };
    const std::string log = p.folder / "reinstall.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(record, trueRecord));
        AddToRecord(record, c.line);
        const std::vector<std::uint8_t> rewritten = ReadBytes(record);
        EXPECT_EQ(RunToEnd("\"" + p.exe + "\" /S /LOG=" + log), 1u);
        EXPECT_NE(ReadText(log).find("reaches outside the user's own folders and keys"),
                  std::string::npos)
            << ReadText(log);
        EXPECT_EQ(ReadText(theirs + "\\app.exe"), "theirs");
        EXPECT_EQ(ValuesOf(machineKey)["kept"], "yes");
        EXPECT_FALSE(Exists(installed + "\\data\\notes.txt")) << "nothing was installed";
        EXPECT_TRUE(ReadBytes(record) == rewritten) << "the record stays as it was";
    }

    // With the true record the reinstall goes ahead, and the product is
    // removed as always.
    ASSERT_TRUE(WriteBytes(record, trueRecord));
    EXPECT_EQ(RunToEnd("\"" + p.exe + "\" /S /LOG=" + log), 0u) << ReadText(log);
    EXPECT_EQ(ReadText(installed + "\\data\\notes.txt"), "the product's notes");
    EXPECT_EQ(p.Uninstall(), 0u) << ReadText(p.Log());
    EXPECT_FALSE(Exists(installed));
    RemoveTree(vendor);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, machineKey.c_str());
}

// A record line under a root that is neither HKLM nor HKCU names no key.
TEST(RecordRoots, AnUnknownRootDeletesNoKeyOfTheMachine) {
    Product p("Root", "machine");
    ASSERT_EQ(RunToEnd("\"" + p.exe + "\" /S"), 0u);
    const std::string machineKey = "Software\\OrvTrust Root " + Pid();
    ASSERT_TRUE(SetMachineValue(machineKey, "kept", "yes"));
    AddToRecord(p.Entry()["InstallRecord"], {RecordKind::Key, {"HKXX", machineKey}});
    EXPECT_EQ(p.Uninstall(), 0u) << ReadText(p.Log());
    EXPECT_EQ(ValuesOf(machineKey)["kept"], "yes");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, machineKey.c_str());
}

// Links planted in the product's folder after the install: a folder link
// where "bin" was and a file link where "data\notes.txt" was, both leading
// to files of someone else's with the same names. The uninstall removes the
// product and nothing the links lead to, in a folder that was there before
// the install (only the recorded files go) and in one the install made (the
// folder goes whole).
TEST(LinksInTheProductFolder, TheUninstallDeletesNothingTheyLeadTo) {
    for (const bool folderWasThere : {true, false}) {
        SCOPED_TRACE(folderWasThere ? "a folder that was there" : "a folder the install made");
        Product p(folderWasThere ? "There" : "Made", "machine");
        const std::string system = p.folder / "System";
        CreateDirectoryA(system.c_str(), nullptr);
        ASSERT_TRUE(WriteBytes(system + "\\tool.dll", BytesOf("the system's own")));
        ASSERT_TRUE(WriteBytes(system + "\\notes.txt", BytesOf("someone's notes")));
        std::string switches;
        if (folderWasThere) {
            CreateDirectoryA((p.folder / "Tools").c_str(), nullptr);
            switches = " /D=" + p.folder / "Tools";
        }
        ASSERT_EQ(RunToEnd("\"" + p.exe + "\" /S" + switches), 0u);
        const std::string installed = p.Installed();
        ASSERT_TRUE(DeleteFileA((installed + "\\bin\\tool.dll").c_str()));
        ASSERT_TRUE(RemoveDirectoryA((installed + "\\bin").c_str()));
        ASSERT_TRUE(DeleteFileA((installed + "\\data\\notes.txt").c_str()));
        PlantedLink folderLink(installed + "\\bin", system);
        PlantedLink fileLink(installed + "\\data\\notes.txt", system + "\\notes.txt");
        ASSERT_TRUE(folderLink.Made() && fileLink.Made());

        EXPECT_EQ(p.Uninstall(), 0u) << ReadText(p.Log());
        EXPECT_EQ(ReadText(system + "\\tool.dll"), "the system's own");
        EXPECT_EQ(ReadText(system + "\\notes.txt"), "someone's notes");
        EXPECT_FALSE(Exists(installed + "\\" + p.plan.product.mainExe));
        EXPECT_TRUE(p.Entry().empty());
        folderLink.Remove();
        fileLink.Remove();
        RemoveTree(installed);
    }
}

// A log path that leads elsewhere: a link to a file, a file in a linked
// folder, a hard link. The run ends with exit code 1 before anything is
// installed, and the file the path leads to is untouched.
TEST(LogPath, ALinkOrHardLinkIsRefused) {
    Product p("Log", "machine");
    const std::string system = p.folder / "System";
    CreateDirectoryA(system.c_str(), nullptr);
    const std::string systemFile = system + "\\system.log";
    ASSERT_TRUE(WriteBytes(systemFile, BytesOf("the system's log")));
    PlantedLink fileLink(p.folder / "file-link.txt", systemFile);
    PlantedLink folderLink(p.folder / "logs", system);
    ASSERT_TRUE(fileLink.Made() && folderLink.Made());
    ASSERT_TRUE(CreateHardLinkA((p.folder / "hard.txt").c_str(), systemFile.c_str(), nullptr));
    const std::string dest = p.folder / "Dest";
    for (const std::string& log : {p.folder / "file-link.txt", p.folder / "logs\\setup.txt",
                                   p.folder / "hard.txt", p.folder / "logs\\system.log"}) {
        SCOPED_TRACE(log);
        EXPECT_EQ(RunToEnd("\"" + p.exe + "\" /S /LOG=" + log + " /D=" + dest), 1u);
        EXPECT_EQ(ReadText(systemFile), "the system's log");
        EXPECT_FALSE(Exists(system + "\\setup.txt"));
        EXPECT_FALSE(Exists(dest));
    }
    // A file of its own is written.
    EXPECT_EQ(RunToEnd("\"" + p.exe + "\" /S /LOG=" + p.Log() + " /D=" + dest), 0u);
    EXPECT_NE(ReadText(p.Log()).find("outcome: "), std::string::npos);
    EXPECT_EQ(p.Uninstall(), 0u);
}

// The switch the uninstaller gives its copy, typed by someone else (also
// in the old form): refused, nothing removed, no file registered for
// deletion.
TEST(UninstallerCopy, TheCopysSwitchFromSomeoneElseIsRefused) {
    PendingRenamesKept pending;
    Product p("Copy", "user");
    ASSERT_EQ(RunToEnd("\"" + p.exe + "\" /S"), 0u);
    const std::string installed = p.Installed();
    const std::string uninstaller = ProgramOf(p.Quiet());
    const std::vector<std::string> renamesBefore = PendingFileRenames();
    for (const char* forged : {"0:0", "1:2:3:00112233445566778899aabbccddeeff"}) {
        SCOPED_TRACE(forged);
        EXPECT_EQ(p.Uninstall(std::string(" /ORIGINAL=") + forged), 1u);
        EXPECT_NE(ReadText(p.Log()).find("/ORIGINAL="), std::string::npos);
        EXPECT_TRUE(Exists(installed + "\\bin\\tool.dll"));
        EXPECT_TRUE(Exists(uninstaller));
        EXPECT_EQ(PendingFileRenames(), renamesBefore);
    }

    EXPECT_EQ(p.Uninstall(), 0u) << ReadText(p.Log());
}

// An uninstall whose line is longer than any fixed buffer runs once, from a
// copy in a private folder of random name.
TEST(UninstallerCopy, ALongLineRunsOnceFromAPrivateFolder) {
    PendingRenamesKept pending;
    Product p("Long", "user");
    ASSERT_EQ(RunToEnd("\"" + p.exe + "\" /S"), 0u);
    const std::string installed = p.Installed();
    const std::string uninstaller = ProgramOf(p.Quiet());
    // The copies other uninstalls registered for deletion before this one;
    // only this one's count.
    auto copies = [](const std::vector<std::string>& renames,
                     const std::vector<std::string>& before) {
        std::vector<std::string> found;
        for (std::size_t i = 0; i + 1 < renames.size(); ++i)
            if (renames[i].find("\\orvui-") != std::string::npos && renames[i + 1].empty() &&
                std::find(before.begin(), before.end(), renames[i]) == before.end())
                found.push_back(renames[i]);
        return found;
    };
    const std::vector<std::string> before = copies(PendingFileRenames(), {});
    // Not a switch, so passed over: only its length counts.
    EXPECT_EQ(p.Uninstall(" " + std::string(1500, 'x')), 0u);
    EXPECT_FALSE(Exists(installed));
    EXPECT_FALSE(Exists(uninstaller));
    // The copy registers itself for deletion once the first one has ended.
    ASSERT_TRUE(WaitUntil([&] { return copies(PendingFileRenames(), before).size() == 2; }));
    // TEMP\orvui-RANDOM\orvui.exe, and then its folder: 32 random hex digits.
    const std::vector<std::string> copy = copies(PendingFileRenames(), before);
    const std::size_t at = copy[1].rfind("\\orvui-") + 7;
    EXPECT_EQ(copy[0], copy[1] + "\\orvui.exe");
    EXPECT_EQ(copy[1].size() - at, 32u) << copy[1];
    EXPECT_EQ(copy[1].find_first_not_of("0123456789abcdef", at), std::string::npos) << copy[1];
}

}  // namespace
