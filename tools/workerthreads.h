// The little threading the builder needs: a lock with one condition and a
// group of threads running one function. std's on POSIX; Win32's on Windows,
// where the i686 tools' compilers (the Win32 thread model) have no std::thread.
#pragma once

#include <functional>
#include <memory>

// A mutex with one condition variable.
class Monitor {
public:
    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    void Enter();
    void Leave();
    // Inside: leaves, waits for a WakeAll, enters again (may wake spuriously).
    void Wait();
    void WakeAll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class MonitorLock {
public:
    explicit MonitorLock(Monitor& m) : m_(m) { m_.Enter(); }
    ~MonitorLock() { m_.Leave(); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

private:
    Monitor& m_;
};

// Leaves a monitor for a while, inside a MonitorLock's hold.
class MonitorUnlock {
public:
    explicit MonitorUnlock(Monitor& m) : m_(m) { m_.Leave(); }
    ~MonitorUnlock() { m_.Enter(); }
    MonitorUnlock(const MonitorUnlock&) = delete;
    MonitorUnlock& operator=(const MonitorUnlock&) = delete;

private:
    Monitor& m_;
};

// Runs `body` on `count` threads; the destructor waits for all of them.
class WorkerThreads {
public:
    WorkerThreads(unsigned count, std::function<void()> body);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The processors this machine runs threads on (at least 1).
unsigned ProcessorCount();
