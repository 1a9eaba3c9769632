// Decoding a solid archive's streams on a thread of its own while the
// install engine writes the files: the decoder fills the chunks of its
// window ahead of the writer, which writes each chunk straight out of the
// window. Memory is the window alone: the dictionary and two chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload/solidarchive.h"

// The decoder starts with Restart (the solid reader's first call).
class DecodeThread : public ChunkSource {
public:
    DecodeThread(TLargeFile& image, std::int64_t archiveBase, std::int64_t dataEnd,
                 const SolidLayout& layout, const DecipherState* decipher);
    // Stops the decoder and waits for it.
    ~DecodeThread() override;
    DecodeThread(const DecodeThread&) = delete;
    DecodeThread& operator=(const DecodeThread&) = delete;

    // On the writer's thread: the next chunk; the one handed out before is
    // free for the decoder again.
    bool NextChunk(std::size_t stream, const std::uint8_t*& data, std::uint32_t& length) override;
    ChainEnd Fault() const override { return fault_; }
    void Restart(std::size_t stream) override;

private:
    struct Chunk {
        std::size_t stream;
        const std::uint8_t* data;
        std::uint32_t length;  // 0: the decoder stopped, for `fault`
        ChainEnd fault;
    };
    static unsigned __stdcall Body(void* self);
    void Run();
    void Start(std::size_t stream);
    void Stop();

    SolidDecoder decoder_;
    const SolidLayout& layout_;
    std::uint32_t slots_;
    Chunk* ring_ = nullptr;  // one record per slot of the window
    void* thread_ = nullptr;
    void* free_ = nullptr;    // semaphore: slots the decoder may fill
    void* filled_ = nullptr;  // semaphore: chunks the writer may take
    volatile long stop_ = 0;
    std::size_t first_ = 0;   // the stream the decoder begins with
    std::uint32_t read_ = 0;  // the writer's next record
    bool holding_ = false;    // the writer holds a chunk
    bool ended_ = false;      // the decoder stopped; nothing more comes
    ChainEnd fault_ = ChainEnd::Complete;
};
