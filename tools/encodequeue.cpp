#include "tools/encodequeue.h"

#include "tools/lzmaencoder.h"

EncodeQueue::EncodeQueue(unsigned threads, std::size_t perThread)
    : capacity_(threads > 1 ? threads * perThread : 1) {
    if (threads > 1) workers_ = std::make_unique<WorkerThreads>(threads - 1, [this] { Work(); });
}

EncodeQueue::~EncodeQueue() {
    {
        MonitorLock lock(monitor_);
        stopping_ = true;
        waiting_.clear();
        monitor_.WakeAll();
    }
    // Done outside the lock, since a worker needs the monitor to finish its job and see stopping_.
    workers_.reset();  // joins them
}

void EncodeQueue::Encode(EncodeJob& job) {
    if (job.solid) {
        const LzmaStream stream = CompressLzma(job.piece.data(), job.piece.size());
        job.properties = stream.properties;
        EncodeStreamBlocks(job.blocks, stream.bytes.data(), stream.bytes.size(), job.chain);
        job.stored = static_cast<std::int64_t>(stream.bytes.size());
    } else if (job.piece.empty()) {
        EncodeEmpty(job.blocks);
    } else {
        EncodePiece(job.blocks, job.piece.data(), job.piece.size(), job.last, job.chain,
                    job.stored);
    }
}

void EncodeQueue::Add(std::unique_ptr<EncodeJob> job) {
    MonitorLock lock(monitor_);
    waiting_.push_back(job.get());
    inFlight_.push_back(std::move(job));
    monitor_.WakeAll();
}

std::unique_ptr<EncodeJob> EncodeQueue::Next(bool drain) {
    MonitorLock lock(monitor_);
    if (inFlight_.empty()) return nullptr;
    if (!inFlight_.front()->done && !drain && inFlight_.size() < capacity_) return nullptr;
    while (!inFlight_.front()->done) {
        if (waiting_.empty()) {
            // A worker holds the oldest job and wakes this thread once it is done.
            monitor_.Wait();
            continue;
        }
        // Rather than idle, this thread encodes the next job itself.
        EncodeJob* job = waiting_.front();
        waiting_.pop_front();
        {
            MonitorUnlock unlock(monitor_);
            Encode(*job);
        }
        // No wake-up is needed, as workers wait only for new jobs or the stop, not for done ones.
        job->done = true;
    }
    std::unique_ptr<EncodeJob> oldest = std::move(inFlight_.front());
    inFlight_.pop_front();
    return oldest;
}

void EncodeQueue::Work() {
    MonitorLock lock(monitor_);
    for (;;) {
        while (waiting_.empty() && !stopping_) monitor_.Wait();
        if (stopping_) return;
        EncodeJob* job = waiting_.front();
        waiting_.pop_front();
        {
            MonitorUnlock unlock(monitor_);
            Encode(*job);
        }
        job->done = true;
        monitor_.WakeAll();
    }
}
