#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kept_record.h"

namespace download {

// How often a download brings the record in its file up to date: after
// this much time or these many bytes, whichever comes first (Options).
struct CheckpointPace {
    std::chrono::milliseconds every;
    std::uint64_t everyBytes;

    // Bytes between records for a file of total bytes: a small share of it,
    // so that a crash costs a small share however fast the bytes come, but
    // at least a MiB and at most everyBytes.
    std::uint64_t bytesFor(std::uint64_t total) const;
};

// Keeps the record at the end of a download's file up to date while the
// file is written, so that a crash or a power loss costs at most the last
// stretch. A record may claim only bytes that reached the disk before it
// was written: each checkpoint flushes the file first and then writes the
// record it was offered, which describes what had been written before the
// flush began. The flush runs on a thread of its own, so a slow disk never
// holds up the connections.
class Checkpoints {
  public:
    // The checkpoints of fd, the download's file, of dataEnd bytes: the
    // slots lie after them. Whatever the file held past its data (bytes of
    // another version, which a server chose) is cut off first, since a
    // checkpoint writes only the start of its slot and nothing but what
    // this download wrote may ever be read back as its record. Nothing
    // when the file could not be cut.
    static std::unique_ptr<Checkpoints> start(int fd, std::uint64_t dataEnd, CheckpointPace pace);
    ~Checkpoints();
    Checkpoints(const Checkpoints&) = delete;
    Checkpoints& operator=(const Checkpoints&) = delete;

    std::uint64_t dataEnd() const { return dataEnd_; }
    // Transfer thread: whether a record is due, received being every byte
    // written so far; cheap, for every turn of the transfer's loop. The
    // first one is due at once.
    bool due(std::uint64_t received, std::chrono::steady_clock::time_point now) const;
    // Transfer thread: the record of what is in the file now. Taken only
    // when no checkpoint is under way; otherwise the next one is due sooner.
    void offer(KeptRecord record, std::uint64_t received,
               std::chrono::steady_clock::time_point now);
    // Waits for a checkpoint under way and ends the thread; no record is
    // written after it returns.
    void stop();

  private:
    Checkpoints(int fd, std::uint64_t dataEnd, CheckpointPace pace);
    void run();
    void write(const KeptRecord& record);

    const int fd_;
    const std::uint64_t dataEnd_;
    const CheckpointPace pace_;
    std::uint64_t sequence_ = 0;  // the flushing thread's only
    // The transfer thread's own, for due().
    std::chrono::steady_clock::time_point lastOfferAt_;
    std::uint64_t lastOfferBytes_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<KeptRecord> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace download
