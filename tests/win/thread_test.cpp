// The worker-thread layer: calls made through Synchronize run on the thread
// that created the worker, a pause holds the worker at its next check point,
// and waiting for a worker (WaitFor, the destructor) lets a pending
// Synchronize finish instead of deadlocking.
#include <windows.h>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "ui/thread.h"

namespace {

// Runs a test-given body on the worker; the body gets the thread so it can
// reach the protected services.
class Worker : public TThread {
public:
    using Body = std::function<void(Worker&)>;
    explicit Worker(Body body) : body_(std::move(body)) {}
    ~Worker() override {
        Terminate();
        Continue();
        WaitFor();
    }
    void Sync(const std::function<void()>& call) { Synchronize(call); }
    void Check() { CheckPoint(); }

protected:
    void Execute() override { body_(*this); }

private:
    Body body_;
};

struct Event {
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
    void Set() { SetEvent(handle); }
    bool WaitMs(DWORD ms) { return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0; }
};

constexpr DWORD kGuardMs = 20000;  // only against a hang; never expected

TEST(ThreadTest, SynchronizeRunsOnTheCreatingThreadFromItsMessageLoop) {
    const DWORD uiThread = GetCurrentThreadId();
    DWORD workerThread = 0;
    DWORD callThread = 0;
    Worker worker([&](Worker& self) {
        workerThread = GetCurrentThreadId();
        self.Sync([&] {
            callThread = GetCurrentThreadId();
            PostQuitMessage(0);  // ends the loop below, from the UI thread
        });
    });
    worker.Resume();
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_NE(workerThread, uiThread);
    EXPECT_EQ(callThread, uiThread);
}

TEST(ThreadTest, SynchronizeRunsInsideAModalMessageBox) {
    // The wizard asks its Cancel question in a message box while the worker
    // keeps reporting progress: the call must run in the box's own loop.
    constexpr char kCaption[] = "Orv thread test box";
    const DWORD uiThread = GetCurrentThreadId();
    DWORD callThread = 0;
    bool boxWasOpen = false;
    Worker worker([&](Worker& self) {
        // The call is made once the box is up, so it can only run in its loop.
        for (DWORD waited = 0; !FindWindowA("#32770", kCaption) && waited < kGuardMs; waited += 10)
            Sleep(10);
        self.Sync([&] {
            callThread = GetCurrentThreadId();
            HWND box = FindWindowA("#32770", kCaption);
            boxWasOpen = box != nullptr;
            if (box) EndDialog(box, IDOK);
        });
    });
    worker.Resume();
    MessageBoxA(nullptr, "waiting for the worker", kCaption, MB_OK);
    worker.WaitFor();
    EXPECT_EQ(callThread, uiThread);
    EXPECT_TRUE(boxWasOpen);
}

TEST(ThreadTest, SynchronizeGivesUpWhenTheCreatingThreadEndsWithTheCallPending) {
    // The thread that made the worker ends, without pumping, while the
    // worker's call waits in its queue; its windows go with it, so the call
    // will never run and must not hold the worker for ever.
    std::atomic<bool> ran{false};
    Worker* worker = nullptr;
    struct Maker {
        Worker** worker;
        Worker::Body body;
    } maker{&worker, [&](Worker& self) { self.Sync([&] { ran = true; }); }};
    HANDLE creator = CreateThread(
        nullptr, 0,
        [](LPVOID arg) WINAPI -> DWORD {
            auto* m = static_cast<Maker*>(arg);
            *m->worker = new Worker(m->body);
            (*m->worker)->Resume();
            // Looking at the queue does not run what was sent to it.
            for (DWORD waited = 0;
                 !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) && waited < kGuardMs;
                 waited += 1)
                Sleep(1);
            return 0;
        },
        &maker, 0, nullptr);
    ASSERT_NE(creator, nullptr);
    ASSERT_EQ(WaitForSingleObject(creator, kGuardMs), WAIT_OBJECT_0);
    CloseHandle(creator);

    for (DWORD waited = 0; !worker->Finished() && waited < kGuardMs; waited += 10) Sleep(10);
    ASSERT_TRUE(worker->Finished()) << "the worker still waits for its call";
    EXPECT_FALSE(ran);
    delete worker;
}

TEST(ThreadTest, WaitForAndDestructorLetAPendingSynchronizeFinish) {
    // The UI thread does not pump on its own here: only the waiting does.
    for (const bool byDestructor : {false, true}) {
        SCOPED_TRACE(byDestructor ? "destructor" : "WaitFor");
        std::atomic<int> calls{0};
        Event entered;
        {
            auto worker = std::make_unique<Worker>([&](Worker& self) {
                entered.Set();
                self.Sync([&] { ++calls; });
                self.Sync([&] { ++calls; });
            });
            worker->Resume();
            ASSERT_TRUE(entered.WaitMs(kGuardMs));
            if (!byDestructor) {
                worker->WaitFor();
                EXPECT_TRUE(worker->Finished());
            }
        }
        EXPECT_EQ(calls, 2);
    }
}

TEST(ThreadTest, PauseHoldsTheWorkerAtItsCheckPointUntilContinue) {
    Event beforeCheckPoint, afterCheckPoint;
    Worker worker([&](Worker& self) {
        beforeCheckPoint.Set();
        self.Check();
        afterCheckPoint.Set();
    });
    worker.Pause();
    worker.Resume();
    ASSERT_TRUE(beforeCheckPoint.WaitMs(kGuardMs));
    EXPECT_FALSE(afterCheckPoint.WaitMs(300));
    EXPECT_FALSE(worker.Finished());
    worker.Continue();
    worker.WaitFor();
    EXPECT_TRUE(afterCheckPoint.WaitMs(0));
}

TEST(ThreadTest, DestroyingAPausedWorkerReleasesItAndRequestsTermination) {
    Event beforeCheckPoint;
    std::atomic<bool> sawTerminate{false};
    {
        Worker worker([&](Worker& self) {
            beforeCheckPoint.Set();
            self.Check();
            sawTerminate = self.Terminated();
        });
        worker.Pause();
        worker.Resume();
        ASSERT_TRUE(beforeCheckPoint.WaitMs(kGuardMs));
    }
    EXPECT_TRUE(sawTerminate);
}

TEST(ThreadTest, NeverStartedWorkerIsDestroyedWithoutWaiting) {
    bool ran = false;
    {
        Worker worker([&](Worker&) { ran = true; });
    }
    EXPECT_FALSE(ran);
}

}  // namespace
