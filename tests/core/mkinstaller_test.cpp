// The mkinstaller program itself, run as a publisher runs it: its help and
// version, every problem of a product file named in one run, and an
// interrupted build that leaves no part file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "tests/core/archive_fixtures.h"
#include "tests/core/pe_fixture.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

struct Outcome {
    int status = 0;
    std::string out, err;
};

// Starts mkinstaller with `arguments`, its output going to files in `dir`.
pid_t Start(const TempDir& dir, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{MKINSTALLER};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, MKINSTALLER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Outcome Finish(const TempDir& dir, pid_t pid) {
    Outcome run;
    EXPECT_EQ(waitpid(pid, &run.status, 0), pid);
    const Bytes out = ReadBytes(dir.Path() / "stdout"), err = ReadBytes(dir.Path() / "stderr");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

Outcome Mkinstaller(const TempDir& dir, const std::vector<std::string>& arguments) {
    return Finish(dir, Start(dir, arguments));
}

int ExitCode(const Outcome& run) { return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1; }

// A product of one file of `size` incompressible bytes (made quickly).
void WriteProduct(const TempDir& dir, std::size_t size) {
    WriteText(dir.Path() / "product.ini",
              "[product]\nname = Demo\nversion = 1.0\nmain_exe = app.exe\n"
              "default_folder = \\Demo\nfiles = files\n");
    Bytes data(size);
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = rng();
        std::memcpy(data.data() + i, &word, 8);
    }
    WriteBytes(dir.Path() / "files" / "app.exe", data);
    WriteBytes(dir.Path() / "setup.exe", MakeProgramImage());
}

TEST(Mkinstaller, ShowsHelpAndVersion) {
    TempDir dir;
    const Outcome help = Mkinstaller(dir, {"--help"});
    EXPECT_EQ(ExitCode(help), 0);
    for (const char* option : {"usage: mkinstaller PRODUCT.ini", "--stub", "--output", "--store",
                               "--password-file", "--jobs", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");

    const Outcome version = Mkinstaller(dir, {"--version"});
    EXPECT_EQ(ExitCode(version), 0);
    EXPECT_EQ(version.out.rfind("mkinstaller ", 0), 0u) << version.out;
    EXPECT_GT(version.out.size(), std::string("mkinstaller \n").size());

    // A wrong command line still shows the usage alone, as an error.
    const Outcome wrong = Mkinstaller(dir, {"--colour"});
    EXPECT_EQ(ExitCode(wrong), 2);
    EXPECT_NE(wrong.err.find("usage:"), std::string::npos);
}

// Each problem on a line of its own, named by the program and the file.
TEST(Mkinstaller, NamesEveryProblemOfTheProductFile) {
    TempDir dir;
    WriteProduct(dir, 8);
    const std::string ini = dir / "bad.ini";
    WriteText(ini, "[product]\nname = Demo\ncolour = red\nname = Again\n");
    const Outcome run =
        Mkinstaller(dir, {ini, "--stub", dir / "setup.exe", "--output", dir / "o.exe"});
    EXPECT_EQ(ExitCode(run), 1);
    const std::string p = "mkinstaller: " + ini + ": ";
    EXPECT_EQ(run.err, p + "line 3: unknown key 'colour' in [product]\n" + p +
                           "line 4: 'name' is given twice\n" + p + "[product] lacks 'version'\n" +
                           p + "[product] lacks 'main_exe'\n" + p +
                           "[product] lacks 'default_folder'\n" + p + "[product] lacks 'files'\n");
    EXPECT_FALSE(fs::exists(dir.Path() / "o.exe"));
}

// Ctrl+C or a termination request during the build: the program ends by that
// signal, as the shell expects, and neither the installer nor its part file
// is left.
TEST(Mkinstaller, InterruptedBuildRemovesItsPartFile) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        WriteProduct(dir, 48 << 20);  // seconds of packing on one thread
        const std::string output = dir / "out.exe";
        const pid_t pid = Start(dir, {dir / "product.ini", "--stub", dir / "setup.exe", "--output",
                                      output, "--jobs", "1"});
        // Signalled once the part file has its first bytes: the build is under way.
        std::error_code ec;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(fs::exists(output + ".part", ec) && fs::file_size(output + ".part", ec) > 0) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(fs::exists(output + ".part"));
        kill(pid, signal);
        const Outcome run = Finish(dir, pid);
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal) << run.status;
        EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_FALSE(fs::exists(output + ".part"));
    }
}

}  // namespace
