// Extraction speed and memory of the install engine, under Windows (Wine).
//
//   extract_bench time RUNS SOURCE_DIR NAME=INSTALLER...
//     Per round, in turn: a plain copy of SOURCE_DIR (ReadFile/WriteFile in
//     64 KiB chunks, the floor any installer has to beat), CopyFileA of the
//     same files, and the engine's first stage (every file extracted) on each
//     installer, then setup.exe's start-up integrity check of each
//     installer. Each run writes into a fresh folder under the temporary
//     folder, removed again outside the timing. Prints every run, the medians
//     and the ratios to the chunked copy, and each check's share of its
//     installer's extraction.
//
//   extract_bench memory INSTALLER
//     One extraction, then the process's peak working set and peak pagefile
//     usage, before and after: the engine's share should not grow with the
//     payload.
//
//   extract_bench sync CALLS
//     The cost of one synchronous call from a worker onto this thread (the
//     engine's progress report).
//
// The engine runs on its own worker thread and reports progress to this
// (the user-interface) thread after every block, as in the setup program:
// this thread runs the program's own message loop meanwhile (ui::Application),
// and the engine's completion call ends it, as the wizard's finish page would
// be shown; only the second stage (registration, services, shortcuts) is left
// out.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmfunit/largefile.h"
#include "engine/installengine.h"
#include "payload/archive.h"
#include "payload/integrity.h"
#include "payload/settingsfile.h"
#include "ui/form.h"
#include "ui/thread.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kChunk = 65536;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "extract_bench: %s\n", what.c_str());
    std::exit(1);
}

void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

// A folder that does not exist yet, below the temporary folder.
std::string FreshFolder(const char* tag) {
    static unsigned serial = 0;
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "xb" + std::to_string(GetCurrentProcessId()) +
                             "_" + tag + std::to_string(++serial);
    RemoveTree(path);
    return path;
}

// Copies one folder's files and subfolders; `copyFile` copies one file.
std::uint64_t CopyTree(
    const std::string& from, const std::string& to,
    const std::function<bool(const std::string&, const std::string&)>& copyFile) {
    if (!CreateDirectoryA(to.c_str(), nullptr)) Fail("cannot create " + to);
    std::uint64_t files = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) Fail("cannot list " + from);
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files += CopyTree(from + "\\" + name, to + "\\" + name, copyFile);
        } else {
            if (!copyFile(from + "\\" + name, to + "\\" + name)) Fail("cannot copy " + name);
            ++files;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

bool ChunkCopy(const std::string& from, const std::string& to) {
    static std::vector<char> buffer(kChunk);
    HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = out != INVALID_HANDLE_VALUE;
    while (ok) {
        DWORD got = 0, put = 0;
        ok = ReadFile(in, buffer.data(), kChunk, &got, nullptr) != 0;
        if (!ok || got == 0) break;
        ok = WriteFile(out, buffer.data(), got, &put, nullptr) != 0 && put == got;
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    return ok;
}

bool ApiCopy(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

class BenchHost : public EngineHost {
public:
    explicit BenchHost(const TInstallSettings& settings) : settings_(settings) {}
    const TInstallSettings& InstallSettings() const override { return settings_; }
    void ShowProgress(int) override { ++calls; }
    void InstallDone() override {}
    int calls = 0;  // progress calls, one per block that is not its file's last

private:
    TInstallSettings settings_;
};

// Runs the program's message loop until the worker's last synchronous call
// asks it to end, then waits for the worker.
void RunUntilDone(TThread& worker) {
    worker.Resume();
    ui::Application.Run();
    worker.WaitFor();
}

// The engine's first stage as its worker runs it, with its record, then a
// completion call.
class FirstStage : public tinstallengine {
public:
    FirstStage(EngineHost& host, int fileCount) : tinstallengine(host), fileCount_(fileCount) {}
    bool failed = false;

protected:
    void Execute() override {
        // The install record is kept as the program keeps it, a line a file.
        if (!BeginRecord().Succeeded()) {
            failed = true;
            fileCount_ = 0;
        }
        for (int i = 0; i < fileCount_ && !Terminated(); ++i) {
            if (!ExtractFile(i).Succeeded()) {
                failed = true;
                break;
            }
        }
        Synchronize([] { ui::Application.Terminate(); });
    }

private:
    int fileCount_;
};

struct Installer {
    std::string label;
    std::string path;
    TInstallSettings settings{};
    int fileCount = 0;
};

// What setup.exe does before its first page: the record, then the checksum.
IntegrityOutcome CheckOwnIntegrity(const std::string& path) {
    TInstallSettings settings{};
    std::string licence;
    InstallerExtent extent;
    TLargeFile file;
    if (!LargeOpenRead(file, path) ||
        ReadInstallSettings(file, settings, licence, &extent) != SettingsOutcome::Loaded) {
        LargeClose(file);
        return IntegrityOutcome::Damaged;
    }
    const IntegrityOutcome outcome = CheckIntegrity(file, extent, settings);
    LargeClose(file);
    return outcome;
}

Installer LoadInstaller(const std::string& label, const std::string& path) {
    Installer inst{label, path};
    std::string licence;
    if (LoadInstallSettings(path, inst.settings, licence) != SettingsOutcome::Loaded)
        Fail("not an installer: " + path);
    TLargeFile image;
    TArchiveFooter footer{};
    if (!LargeOpenRead(image, path) || !ReadArchiveFooter(image, inst.settings.ArchiveEnd, footer))
        Fail("cannot read the directory of " + path);
    LargeClose(image);
    inst.fileCount = footer.EntryCount;
    return inst;
}

// Extracts every file of `inst` into `dest`; false when the engine failed.
bool Extract(const Installer& inst, const std::string& dest, int* progressCalls = nullptr) {
    BenchHost host(inst.settings);
    const std::string record = dest + ".rec";  // beside the files, which are counted
    bool failed = true;
    {
        FirstStage engine(host, inst.fileCount);
        InstallerFile installer;
        OpenInstaller(inst.path, installer);
        if (!engine.SetUp(installer)) return false;
        engine.DestFolder = dest;
        engine.RecordPath = record;
        RunUntilDone(engine);
        failed = engine.failed;
    }
    DeleteFileA(record.c_str());
    if (progressCalls) *progressCalls = host.calls;
    return !failed;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::uint64_t TreeBytes(const std::string& path) {
    std::uint64_t total = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            total += TreeBytes(path + "\\" + name);
        else
            total += (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return total;
}

int TimeRuns(int runs, const std::string& source, const std::vector<Installer>& installers) {
    struct Contender {
        std::string label;
        std::function<void(const std::string&)> run;
        std::vector<double> seconds;
    };
    std::vector<Contender> contenders;
    contenders.push_back({"copy (ReadFile/WriteFile 64 KiB)",
                          [&](const std::string& dest) { CopyTree(source, dest, ChunkCopy); }});
    contenders.push_back(
        {"copy (CopyFileA)", [&](const std::string& dest) { CopyTree(source, dest, ApiCopy); }});
    // Each a synchronous call onto this thread, so they weigh under Wine.
    std::vector<int> progressCalls(installers.size());
    for (std::size_t i = 0; i < installers.size(); ++i) {
        const Installer& inst = installers[i];
        int& calls = progressCalls[i];
        contenders.push_back({"engine, " + inst.label, [&inst, &calls](const std::string& dest) {
                                  if (!Extract(inst, dest, &calls))
                                      Fail("extraction failed: " + inst.path);
                              }});
    }

    // The start-up check setup.exe makes before its first page, over the
    // same installers.
    const std::size_t checks = contenders.size();
    for (const Installer& inst : installers) {
        contenders.push_back({"integrity check, " + inst.label, [&inst](const std::string&) {
                                  if (CheckOwnIntegrity(inst.path) != IntegrityOutcome::Intact)
                                      Fail("the integrity check fails: " + inst.path);
                              }});
    }

    const std::uint64_t bytes = TreeBytes(source);
    std::printf("payload: %.1f MB; %d rounds\n", static_cast<double>(bytes) / 1e6, runs);
    for (int round = 1; round <= runs; ++round) {
        std::printf("round %d:", round);
        for (Contender& c : contenders) {
            const std::string dest = FreshFolder("t");
            const auto start = Clock::now();
            c.run(dest);
            const double s = std::chrono::duration<double>(Clock::now() - start).count();
            c.seconds.push_back(s);
            if (round == 1 && &c - contenders.data() < static_cast<std::ptrdiff_t>(checks) &&
                TreeBytes(dest) != bytes)
                Fail(c.label + ": wrong amount written");
            RemoveTree(dest);
            std::printf("  %.3f", s);
        }
        std::printf(" s\n");
        std::fflush(stdout);
    }

    const double floor = Median(contenders[0].seconds);
    std::printf("\n%-36s %10s %9s %14s\n", "median of the rounds", "seconds", "MB/s",
                "x chunk copy");
    for (const Contender& c : contenders) {
        const double m = Median(c.seconds);
        std::printf("%-36s %10.3f %9.1f %14.3f\n", c.label.c_str(), m,
                    static_cast<double>(bytes) / 1e6 / m, m / floor);
    }
    for (std::size_t i = 0; i < installers.size(); ++i)
        std::printf("engine, %s: %d files, %d progress calls\n", installers[i].label.c_str(),
                    installers[i].fileCount, progressCalls[i]);
    for (std::size_t i = 0; i < installers.size(); ++i) {
        const double check = Median(contenders[checks + i].seconds);
        const double install = Median(contenders[checks - installers.size() + i].seconds);
        std::printf("integrity check, %s: %.3f s, %.1f%% of the engine's extraction (%.3f s)\n",
                    installers[i].label.c_str(), check, 100 * check / install, install);
    }
    return 0;
}

void PrintMemory(const char* when) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        Fail("GetProcessMemoryInfo");
    std::printf("%-18s peak working set %8.1f MB   peak pagefile usage %8.1f MB\n", when,
                static_cast<double>(counters.PeakWorkingSetSize) / 1e6,
                static_cast<double>(counters.PeakPagefileUsage) / 1e6);
}

int Memory(const Installer& inst) {
    PrintMemory("before extraction");
    const std::string dest = FreshFolder("m");
    int progressCalls = 0;
    if (!Extract(inst, dest, &progressCalls)) Fail("extraction failed: " + inst.path);
    PrintMemory("after extraction");
    std::printf("%d files, %.1f MB extracted, %d progress calls\n", inst.fileCount,
                static_cast<double>(TreeBytes(dest)) / 1e6, progressCalls);
    RemoveTree(dest);
    return 0;
}

// The price of one synchronous call from a worker onto this thread, which
// the engine makes after every block that is not its file's last.
class SyncLoop : public TThread {
public:
    explicit SyncLoop(int calls) : calls_(calls) {}

protected:
    void Execute() override {
        for (int i = 0; i < calls_; ++i) Synchronize([] {});
        Synchronize([] { ui::Application.Terminate(); });
    }

private:
    int calls_;
};

int SyncCost(int calls) {
    SyncLoop loop(calls);
    const auto start = Clock::now();
    RunUntilDone(loop);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d synchronous calls: %.3f s, %.1f us each\n", calls, s, s * 1e6 / calls);
    return 0;
}

void Usage() {
    Fail(
        "usage: extract_bench time RUNS SOURCE_DIR NAME=INSTALLER...\n"
        "       extract_bench memory INSTALLER\n"
        "       extract_bench sync CALLS");
}

}  // namespace

int main(int argc, char** argv) {
    BindLargeFileCalls();
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    if (argc == 3 && std::strcmp(argv[1], "memory") == 0) return Memory(LoadInstaller("", argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "sync") == 0) return SyncCost(std::atoi(argv[2]));
    if (argc < 4 || std::strcmp(argv[1], "time") != 0) Usage();
    const int runs = std::atoi(argv[2]);
    if (runs < 1) Usage();
    std::vector<Installer> installers;
    for (int i = 4; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) Usage();
        installers.push_back(
            LoadInstaller(std::string(argv[i], static_cast<std::size_t>(eq - argv[i])), eq + 1));
    }
    return TimeRuns(runs, argv[3], installers);
}
