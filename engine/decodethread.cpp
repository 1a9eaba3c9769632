#include "engine/decodethread.h"

#include <windows.h>

#include <process.h>

DecodeThread::DecodeThread(TLargeFile& image, std::int64_t archiveBase, std::int64_t dataEnd,
                           const SolidLayout& layout, const DecipherState* decipher)
    : decoder_(image, archiveBase, dataEnd, layout, decipher),
      layout_(layout),
      slots_(decoder_.Slots()) {
    if (slots_ > 0) ring_ = new Chunk[slots_];
}

DecodeThread::~DecodeThread() {
    Stop();
    delete[] ring_;
}

unsigned __stdcall DecodeThread::Body(void* self) {
    static_cast<DecodeThread*>(self)->Run();
    return 0;
}

void DecodeThread::Start(std::size_t stream) {
    first_ = stream;
    read_ = 0;
    holding_ = false;
    ended_ = false;
    stop_ = 0;
    decoder_.Restart(stream);
    if (ring_ == nullptr) return;
    free_ =
        CreateSemaphoreA(nullptr, static_cast<LONG>(slots_), static_cast<LONG>(slots_), nullptr);
    filled_ = CreateSemaphoreA(nullptr, 0, static_cast<LONG>(slots_), nullptr);
    if (free_ != nullptr && filled_ != nullptr)
        thread_ = reinterpret_cast<void*>(_beginthreadex(nullptr, 0, &Body, this, 0, nullptr));
}

void DecodeThread::Stop() {
    if (thread_ != nullptr) {
        InterlockedExchange(&stop_, 1);
        ReleaseSemaphore(free_, 1, nullptr);  // wakes a decoder waiting for a slot
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (free_ != nullptr) CloseHandle(free_);
    if (filled_ != nullptr) CloseHandle(filled_);
    free_ = filled_ = nullptr;
}

void DecodeThread::Restart(std::size_t stream) {
    Stop();
    Start(stream);
}

// The decoder's side. A slot is written only while the decoder holds its
// permit from `free_`; the writer gives one back for each chunk it is done
// with. A new stream begins at the window's first slot, so it waits until
// the writer has given back every slot.
void DecodeThread::Run() {
    std::uint32_t held = 0, write = 0;
    const auto take = [&]() -> bool {
        WaitForSingleObject(free_, INFINITE);
        if (stop_ != 0) return false;
        ++held;
        return true;
    };
    for (std::size_t stream = first_; stream < layout_.streams.size(); ++stream) {
        if (layout_.streams[stream].size == 0) continue;
        while (held < slots_)
            if (!take()) return;
        for (;;) {
            if (held == 0 && !take()) return;
            --held;
            Chunk& chunk = ring_[write];
            write = (write + 1) % slots_;
            chunk.stream = stream;
            const bool ok = decoder_.NextChunk(stream, chunk.data, chunk.length);
            chunk.fault = ok ? ChainEnd::Complete : decoder_.Fault();
            if (!ok) chunk.length = 0;
            ReleaseSemaphore(filled_, 1, nullptr);
            if (!ok) return;
            if (decoder_.StreamDone()) break;
        }
    }
    // Past the last stream: a record that says so.
    if (held == 0 && !take()) return;
    Chunk& chunk = ring_[write];
    chunk.stream = SIZE_MAX;
    chunk.length = 0;
    chunk.fault = ChainEnd::CorruptBlock;
    ReleaseSemaphore(filled_, 1, nullptr);
}

bool DecodeThread::NextChunk(std::size_t stream, const std::uint8_t*& data, std::uint32_t& length) {
    if (holding_) {
        ReleaseSemaphore(free_, 1, nullptr);
        holding_ = false;
    }
    if (ended_ || thread_ == nullptr) {
        if (thread_ == nullptr) fault_ = ChainEnd::ReadFailure;  // no memory, no thread
        return false;
    }
    WaitForSingleObject(filled_, INFINITE);
    const Chunk& chunk = ring_[read_];
    read_ = (read_ + 1) % slots_;
    holding_ = true;
    if (chunk.length == 0 || chunk.stream != stream) {
        ended_ = true;
        fault_ = chunk.length == 0 ? chunk.fault : ChainEnd::CorruptBlock;
        return false;
    }
    data = chunk.data;
    length = chunk.length;
    return true;
}
