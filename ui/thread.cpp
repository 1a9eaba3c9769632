// TThread over Win32.
//
// Synchronize hands its call to a hidden message-only window that belongs to
// the thread which constructed the TThread (the user-interface thread), as a
// sent message: those are dispatched whenever that thread pumps, in its main
// loop, inside a modal message box, and in WaitFor below. The message is sent
// without waiting for a reply (SendNotifyMessage) and the worker then waits
// on an event of its own until the call has run. Under Wine that takes half
// the wineserver round trips of a reply-waiting SendMessage, and the engine
// makes one such call per 64 KiB block it extracts.
//
// So the one rule for users is: the user-interface thread must keep pumping,
// or wait for the worker through WaitFor / the destructor (which pump), until
// the worker has ended. A program that stops its message loop for good and
// then destroys its worker threads keeps that rule.
#include "ui/thread.h"

#include <windows.h>

#include <process.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr UINT kSyncMessage = WM_APP + 0x54;  // wParam unused, lParam -> SyncCall
constexpr char kSyncClass[] = "OrvSyncWindow";
// How often a worker waiting for its call looks whether the window that
// should run it still exists.
constexpr DWORD kSyncRecheckMs = 250;

// One call handed to the user-interface thread; lives on the worker's stack
// until `ran` is set.
struct SyncCall {
    void (*run)(void*);
    void* call;
    HANDLE ran;
};

LRESULT CALLBACK SyncWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSyncMessage) {
        auto* sync = reinterpret_cast<SyncCall*>(lParam);
        sync->run(sync->call);
        // From here on the worker may return, and `sync` is gone.
        SetEvent(sync->ran);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterSyncClass() {
    // Every time: a second registration fails harmlessly, and this needs
    // neither a flag nor a lock.
    WNDCLASSA wc{};
    wc.lpfnWndProc = SyncWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kSyncClass;
    RegisterClassA(&wc);
}

}  // namespace

struct TThread::State {
    DWORD uiThreadId = 0;
    HWND syncWindow = nullptr;
    HANDLE thread = nullptr;
    HANDLE running = nullptr;  // manual-reset event: signalled unless paused
    // Mirrors `running`, so CheckPoint costs no system call while not paused.
    std::atomic<bool> paused{false};
    HANDLE syncRan = nullptr;  // auto-reset event: the worker's call has run
    std::atomic<bool> started{false};
    std::atomic<bool> terminated{false};
    std::atomic<bool> finished{false};

    static unsigned __stdcall Body(void* self) {
        auto* thread = static_cast<TThread*>(self);
        thread->Execute();
        thread->state_->finished = true;
        return 0;
    }
};

TThread::TThread() : state_(new State) {
    state_->uiThreadId = GetCurrentThreadId();
    state_->running = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    state_->syncRan = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    RegisterSyncClass();
    state_->syncWindow = CreateWindowExA(0, kSyncClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         GetModuleHandleA(nullptr), nullptr);
}

TThread::~TThread() {
    Terminate();
    Continue();
    WaitFor();
    if (state_->thread) CloseHandle(state_->thread);
    if (state_->syncWindow) {
        // A window can only be destroyed by its own thread.
        if (GetCurrentThreadId() == state_->uiThreadId)
            DestroyWindow(state_->syncWindow);
        else
            PostMessageA(state_->syncWindow, WM_CLOSE, 0, 0);
    }
    if (state_->running) CloseHandle(state_->running);
    if (state_->syncRan) CloseHandle(state_->syncRan);
    delete state_;
}

void TThread::Resume() {
    if (state_->started.exchange(true)) {
        Continue();  // a second Resume only lifts a pause
        return;
    }
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, &State::Body, this, 0, nullptr);
    if (handle == 0) {
        state_->finished = true;
        return;
    }
    state_->thread = reinterpret_cast<HANDLE>(handle);
}

void TThread::Terminate() { state_->terminated = true; }

bool TThread::Terminated() const { return state_->terminated; }

void TThread::Pause() {
    ResetEvent(state_->running);
    state_->paused = true;
}

void TThread::Continue() {
    state_->paused = false;
    SetEvent(state_->running);
}

bool TThread::Finished() const { return state_->finished; }

void TThread::WaitFor() {
    HANDLE thread = state_->thread;
    if (!thread) return;  // never started
    if (GetCurrentThreadId() != state_->uiThreadId) {
        WaitForSingleObject(thread, INFINITE);
        return;
    }
    // Only sent messages are dispatched here: that is what a pending
    // Synchronize needs, and posted input (a second click, a quit request)
    // stays queued for the main loop.
    for (;;) {
        MSG msg;
        // PM_NOYIELD: Wine gives up the processor on every empty peek otherwise.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE | PM_NOYIELD);
        const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r != WAIT_OBJECT_0 + 1) return;  // ended, or the handle is unusable
    }
}

void TThread::SynchronizeCall(void (*run)(void*), void* call) {
    if (GetCurrentThreadId() == state_->uiThreadId || !state_->syncWindow) {
        run(call);
        return;
    }
    SyncCall sync{run, call, state_->syncRan};
    HWND window = state_->syncWindow;
    const auto message = reinterpret_cast<LPARAM>(&sync);
    if (!sync.ran) {
        SendMessageA(window, kSyncMessage, 0, message);  // no event: wait for the reply
    } else if (!SendNotifyMessageA(window, kSyncMessage, 0, message)) {
        return;
    }
    while (sync.ran) {
        const DWORD r = WaitForSingleObject(sync.ran, kSyncRecheckMs);
        if (r == WAIT_OBJECT_0) break;
        // A window that is gone (its thread ended) runs nothing: give up, as
        // a SendMessage to it would.
        if (r != WAIT_TIMEOUT || !IsWindow(window)) return;
    }
}

void TThread::CheckPoint() {
    if (state_->paused) WaitForSingleObject(state_->running, INFINITE);
}
