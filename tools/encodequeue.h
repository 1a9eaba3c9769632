// Encodes the pieces of an archive's files on several threads and hands the
// encoded blocks back in the order the pieces came, so that the archive has
// the same bytes whatever the number of threads. A few pieces per thread are
// in flight at most: memory stays bounded however large the product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "payload/lzmadecoder.h"
#include "tools/chainencoder.h"
#include "tools/workerthreads.h"

struct EncodeJob {
    std::vector<std::uint8_t> piece;  // 1 to 65,536 bytes; empty for an empty file
    bool last = false;                // the file's last piece
    ChainOptions chain;
    std::size_t entry = 0;  // the file's place in the directory
    // A solid stream: `piece` is all its data (any length), compressed
    // whole into `blocks`; `stream` is its place among the streams.
    bool solid = false;
    std::size_t stream = 0;
    LzmaProperties properties;         // of the compressed stream, once done
    std::vector<std::uint8_t> blocks;  // the encoded blocks, once done
    std::int64_t stored = 0;           // their stored lengths
    bool done = false;
};

class EncodeQueue {
public:
    // `threads` encode at once: the caller's own and threads - 1 workers.
    // With 1 every job is encoded on the caller's thread when it is taken out.
    // `perThread` jobs may be in flight for each thread.
    explicit EncodeQueue(unsigned threads, std::size_t perThread = 4);
    // Stops the workers; jobs not yet encoded are dropped.
    ~EncodeQueue();
    EncodeQueue(const EncodeQueue&) = delete;
    EncodeQueue& operator=(const EncodeQueue&) = delete;

    void Add(std::unique_ptr<EncodeJob> job);
    // The oldest job, encoded, or nullptr. It waits for the oldest (encoding
    // queued jobs meanwhile) when the queue is full, or with `drain` while
    // any job is left; otherwise it returns only a job already done.
    std::unique_ptr<EncodeJob> Next(bool drain);

private:
    void Work();
    static void Encode(EncodeJob& job);

    const std::size_t capacity_;
    Monitor monitor_;
    std::deque<std::unique_ptr<EncodeJob>> inFlight_;  // in the order added
    std::deque<EncodeJob*> waiting_;                   // not yet taken by a thread
    bool stopping_ = false;
    std::unique_ptr<WorkerThreads> workers_;  // last: started after the rest
};
