// A worker thread in the shape the program was designed on: created
// suspended, started with Resume, body in Execute, cooperative Terminate,
// Synchronize onto the user-interface thread, and a cooperative pause.
#pragma once

#include <type_traits>

class TThread {
public:
    // The thread exists but does not run until Resume. Must be created on the
    // user-interface thread: Synchronize calls run there.
    TThread();
    // Requests termination, releases a pause and waits for the body to end.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();     // starts the suspended thread (once)
    void Terminate();  // sets Terminated; the body decides when to look
    bool Terminated() const;
    void Pause();           // the body waits at its next CheckPoint ...
    void Continue();        // ... until this
    bool Finished() const;  // the body has returned
    // Waits for the body to end; on the user-interface thread it keeps
    // dispatching messages, so a pending Synchronize can finish.
    void WaitFor();

protected:
    virtual void Execute() = 0;
    // Runs `call` on the user-interface thread; the worker waits for it.
    // The call is made when that thread next pumps messages (its loop, a
    // modal box, or WaitFor / the destructor), so the user-interface thread
    // must not stop pumping for good while a started worker may still call
    // this: end the program by destroying the worker, which pumps while it
    // waits.
    template <class Call>
    void Synchronize(Call&& call) {
        SynchronizeCall(&RunCall<std::remove_reference_t<Call>>,
                        const_cast<void*>(static_cast<const void*>(&call)));
    }
    // A point where the body holds no lock: waits here while paused.
    void CheckPoint();

private:
    // Any callable is passed as its address and one function that calls it,
    // so no call site makes a std::function (nor its copy/destroy helpers).
    template <class Call>
    static void RunCall(void* call) {
        (*static_cast<Call*>(call))();
    }
    void SynchronizeCall(void (*run)(void*), void* call);

    struct State;
    State* state_;
};
