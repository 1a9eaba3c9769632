/*
 * Puts one lock-and-condition class and one thread group on top of Win32 slim locks and
 * CreateThread on Windows, and on the std classes elsewhere. Threads start in the WorkerThreads
 * constructor and are waited for in its destructor. Nothing here tells them to stop, so the body
 * has to return by itself or the destructor blocks for good.
 */
#include "tools/workerthreads.h"

#include <vector>

#ifdef _WIN32

#include <windows.h>

struct Monitor::Impl {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

Monitor::Monitor() : impl_(std::make_unique<Impl>()) {}
Monitor::~Monitor() = default;
void Monitor::Enter() { AcquireSRWLockExclusive(&impl_->lock); }
void Monitor::Leave() { ReleaseSRWLockExclusive(&impl_->lock); }
// The caller must hold the lock; the last argument 0 says it is held exclusively, as Enter takes
// it.
void Monitor::Wait() { SleepConditionVariableSRW(&impl_->condition, &impl_->lock, INFINITE, 0); }
void Monitor::WakeAll() { WakeAllConditionVariable(&impl_->condition); }

struct WorkerThreads::Impl {
    std::function<void()> body;
    std::vector<HANDLE> threads;
    static DWORD WINAPI Run(void* self) {
        static_cast<Impl*>(self)->body();
        return 0;
    }
};

WorkerThreads::WorkerThreads(unsigned count, std::function<void()> body)
    : impl_(std::make_unique<Impl>()) {
    // Stored before the first thread starts, since Run reads it at once. All the threads call this
    // one object.
    impl_->body = std::move(body);
    for (unsigned i = 0; i < count; ++i) {
        HANDLE h = CreateThread(nullptr, 0, &Impl::Run, impl_.get(), 0, nullptr);
        // A thread that cannot start leaves its share to the others; with
        // none at all the caller's own thread still does the work.
        if (h != nullptr) impl_->threads.push_back(h);
    }
}

WorkerThreads::~WorkerThreads() {
    for (HANDLE h : impl_->threads) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

unsigned ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

#else

#include <condition_variable>
#include <mutex>
#include <thread>

struct Monitor::Impl {
    std::mutex mutex;
    std::condition_variable condition;
};

Monitor::Monitor() : impl_(std::make_unique<Impl>()) {}
Monitor::~Monitor() = default;
void Monitor::Enter() { impl_->mutex.lock(); }
void Monitor::Leave() { impl_->mutex.unlock(); }
void Monitor::Wait() {
    // Adopts the mutex that Enter locked, because the condition variable waits only through a
    // unique_lock.
    std::unique_lock<std::mutex> lock(impl_->mutex, std::adopt_lock);
    impl_->condition.wait(lock);
    // Gives up ownership without unlocking, so the mutex stays held until the caller's Leave.
    lock.release();
}
void Monitor::WakeAll() { impl_->condition.notify_all(); }

struct WorkerThreads::Impl {
    std::vector<std::thread> threads;
};

WorkerThreads::WorkerThreads(unsigned count, std::function<void()> body)
    : impl_(std::make_unique<Impl>()) {
    // Each std::thread runs its own copy of the body; state it captures by value is not shared
    // between threads.
    for (unsigned i = 0; i < count; ++i) impl_->threads.emplace_back(body);
}

WorkerThreads::~WorkerThreads() {
    for (std::thread& t : impl_->threads) t.join();
}

unsigned ProcessorCount() {
    // The standard allows 0 here when the number is unknown.
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

#endif
