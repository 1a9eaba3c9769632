// Files in use: what the program decides with the Restart Manager's answers
// and the user's. Wine's Restart Manager names no programs at all, so its
// entry points are stood in for here by ones that name programs and record
// what they are asked to do.
#include "cmfunit/fileinuse.h"

#include <windows.h>
#include <restartmanager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/tempfolder.h"

namespace {

constexpr unsigned long kSession = 41;

// The stand-in Restart Manager: the programs it names, and its calls.
struct FakeRestartManager {
    std::vector<std::wstring> programs;
    HANDLE releasedOnShutdown = nullptr;  // the holder's handle, closed by RmShutdown
    std::vector<std::string> calls;
    std::wstring registered;
} g_fake;

unsigned long __stdcall FakeStart(unsigned long* session, unsigned long, wchar_t* key) {
    g_fake.calls.push_back("start");
    *session = kSession;
    key[0] = L'\0';
    return ERROR_SUCCESS;
}

unsigned long __stdcall FakeEnd(unsigned long session) {
    g_fake.calls.push_back(session == kSession ? "end" : "end of another session");
    return ERROR_SUCCESS;
}

unsigned long __stdcall FakeRegister(unsigned long, unsigned files, const wchar_t** names, unsigned,
                                     void*, unsigned, const wchar_t**) {
    g_fake.calls.push_back("register");
    if (files == 1) g_fake.registered = names[0];
    return ERROR_SUCCESS;
}

unsigned long __stdcall FakeGetList(unsigned long, unsigned* needed, unsigned* count, void* info,
                                    unsigned long* reasons) {
    g_fake.calls.push_back("list");
    *reasons = 0;
    *needed = static_cast<unsigned>(g_fake.programs.size());
    if (*count < *needed) {
        *count = 0;
        return ERROR_MORE_DATA;
    }
    auto* processes = static_cast<RM_PROCESS_INFO*>(info);
    for (std::size_t i = 0; i < g_fake.programs.size(); ++i) {
        processes[i] = RM_PROCESS_INFO{};
        lstrcpynW(processes[i].strAppName, g_fake.programs[i].c_str(), CCH_RM_MAX_APP_NAME);
    }
    *count = *needed;
    return ERROR_SUCCESS;
}

unsigned long __stdcall FakeShutdown(unsigned long, unsigned long flags, void*) {
    g_fake.calls.push_back(flags == 0 ? "shutdown" : "forced shutdown");
    if (g_fake.releasedOnShutdown) {
        CloseHandle(g_fake.releasedOnShutdown);
        g_fake.releasedOnShutdown = nullptr;
    }
    return ERROR_SUCCESS;
}

unsigned long __stdcall FakeRestart(unsigned long, unsigned long, void*) {
    g_fake.calls.push_back("restart");
    return ERROR_SUCCESS;
}

RestartManagerCalls FakeCalls() {
    RestartManagerCalls calls;
    calls.startSession = FakeStart;
    calls.endSession = FakeEnd;
    calls.registerResources = FakeRegister;
    calls.getList = FakeGetList;
    calls.shutdown = FakeShutdown;
    calls.restart = FakeRestart;
    return calls;
}

// Answers as told and remembers what it was asked.
class Answers : public InUseQuestions {
public:
    bool closeAnswer = true;
    std::vector<InUseChoice> choices;  // in order; Abort once used up
    std::vector<std::string> asked;

    bool CloseApplications(const std::string& programs) override {
        asked.push_back("close " + programs);
        return closeAnswer;
    }
    InUseChoice AskFileInUse(const std::string& path) override {
        asked.push_back("in use " + path);
        if (choices.empty()) return InUseChoice::Abort;
        const InUseChoice choice = choices.front();
        choices.erase(choices.begin());
        return choice;
    }
};

HANDLE HoldUnshared(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

class FileInUse : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = FakeRestartManager{};
        BindRestartManagerTo(FakeCalls());
    }
    void TearDown() override {
        if (g_fake.releasedOnShutdown) CloseHandle(g_fake.releasedOnShutdown);
    }
};

// The programs the Restart Manager names are put to the question, one a
// line; they are closed only when the answer is yes, and only closed
// programs are started again, after which the session ends. No programs
// named (as Wine answers), more than the question names, or no Restart
// Manager at all: nothing is asked.
TEST_F(FileInUse, ProgramsAreClosedOnlyWhenAgreedAndStartedAgain) {
    struct Case {
        const char* what;
        std::vector<std::wstring> programs;
        bool agree, hasRestartManager;
        std::vector<std::string> asked, calls;
        bool closed;
    };
    const std::string path = "C:\\Product\\main.exe";
    const Case cases[] = {
        {"agreed",
         {L"Orvalent Demo", L"Tray"},
         true,
         true,
         {"close Orvalent Demo\nTray\n"},
         {"start", "register", "list", "shutdown", "restart", "end"},
         true},
        {"refused",
         {L"Orvalent Demo"},
         false,
         true,
         {"close Orvalent Demo\n"},
         {"start", "register", "list", "end"},
         false},
        {"no program named", {}, true, true, {}, {"start", "register", "list", "end"}, false},
        {"more programs than the question names",
         {L"A", L"B", L"C", L"D", L"E"},
         true,
         true,
         {},
         {"start", "register", "list", "end"},
         false},
        {"no Restart Manager", {L"Orvalent Demo"}, true, false, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_fake = FakeRestartManager{};
        g_fake.programs = c.programs;
        BindRestartManagerTo(c.hasRestartManager ? FakeCalls() : RestartManagerCalls{});
        Answers answers;
        answers.closeAnswer = c.agree;
        {
            RestartManager manager;
            EXPECT_EQ(manager.CloseHolders(path, answers), c.closed);
            manager.RestartClosed();
        }
        EXPECT_EQ(answers.asked, c.asked);
        EXPECT_EQ(g_fake.calls, c.calls);
        if (c.hasRestartManager) {
            EXPECT_EQ(g_fake.registered, L"C:\\Product\\main.exe");
        }
    }
}

// A session whose programs were closed but never started again (the run
// ended first) is still ended.
TEST_F(FileInUse, SessionsLeftOpenAreEnded) {
    g_fake.programs = {L"Orvalent Demo"};
    Answers answers;
    {
        RestartManager manager;
        ASSERT_TRUE(manager.CloseHolders("C:\\Product\\main.exe", answers));
    }
    EXPECT_EQ(g_fake.calls.back(), "end");
    EXPECT_EQ(std::count(g_fake.calls.begin(), g_fake.calls.end(), "restart"), 0);
}

// The install's open of a held file: closing its program frees it, and it is
// written without a question (the old one moved aside first, when the record
// keeps it); with the program kept, the question decides: Retry while held
// asks again, Ignore opens the file beside it, Abort gives up. A file that
// fails for another reason than use is no question at all.
TEST_F(FileInUse, OpenHeldFileFollowsTheAnswers) {
    struct Case {
        const char* what;
        bool programClosed;
        std::vector<InUseChoice> choices;
        HeldFileOutcome outcome;
        int questions;  // "in use" questions asked
        bool keptAside = false;
    };
    const Case cases[] = {
        {"its program closed", true, {}, HeldFileOutcome::Opened, 0},
        {"its program closed, the old file kept aside", true, {}, HeldFileOutcome::Opened, 0, true},
        {"Ignore", false, {InUseChoice::Ignore}, HeldFileOutcome::Beside, 1},
        {"Retry while held, then Abort", false, {InUseChoice::Retry}, HeldFileOutcome::Aborted, 2},
        {"Abort", false, {InUseChoice::Abort}, HeldFileOutcome::Aborted, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder folder("inuse");
        const std::string path = folder / "main.exe";
        const std::string aside = c.keptAside ? path + ".kept" : "";
        HANDLE held = HoldUnshared(path);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(held, "old", 3, &written, nullptr));
        g_fake = FakeRestartManager{};
        g_fake.programs = {L"Orvalent Demo"};
        if (c.programClosed) g_fake.releasedOnShutdown = held;
        Answers answers;
        answers.closeAnswer = c.programClosed;
        answers.choices = c.choices;
        RestartManager manager;
        TLargeFile target;
        const bool created = LargeCreate(target, path);
        const DWORD error = GetLastError();
        ASSERT_FALSE(created);
        SetLastError(error);
        EXPECT_EQ(OpenHeldFile(path, aside, target, answers, manager), c.outcome);
        EXPECT_EQ(std::count_if(answers.asked.begin(), answers.asked.end(),
                                [](const std::string& q) { return q.rfind("in use", 0) == 0; }),
                  c.questions);
        if (c.outcome == HeldFileOutcome::Opened || c.outcome == HeldFileOutcome::Beside) {
            EXPECT_EQ(target.name, c.outcome == HeldFileOutcome::Opened ? path : path + ".new");
        }
        LargeClose(target);
        if (c.keptAside) {
            WIN32_FILE_ATTRIBUTE_DATA kept{};
            ASSERT_TRUE(GetFileAttributesExA(aside.c_str(), GetFileExInfoStandard, &kept));
            EXPECT_EQ(kept.nFileSizeLow, 3u) << "the old file, whole";
        }
        if (!c.programClosed) CloseHandle(held);
    }

    // Not in use: a folder where the file should be.
    const TempFolder folder("inuse");
    const std::string path = folder / "sub";
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    Answers answers;
    RestartManager manager;
    TLargeFile target;
    const bool created = LargeCreate(target, path);
    const DWORD error = GetLastError();
    ASSERT_FALSE(created);
    SetLastError(error);
    EXPECT_EQ(OpenHeldFile(path, "", target, answers, manager), HeldFileOutcome::Failed);
    EXPECT_TRUE(answers.asked.empty());
}

}  // namespace
