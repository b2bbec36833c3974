#include "checkpoints.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace download {

namespace {

// The share of the file a crash may cost at most, before the time rule.
constexpr std::uint64_t kShareOfFile = 64;
constexpr std::uint64_t kFewestBytes = 1024 * 1024;

}  // namespace

std::uint64_t CheckpointPace::bytesFor(std::uint64_t total) const {
    return std::min(everyBytes, std::max(total / kShareOfFile, kFewestBytes));
}

std::unique_ptr<Checkpoints> Checkpoints::start(int fd, std::uint64_t dataEnd,
                                                CheckpointPace pace) {
    // The slots lie at a fixed distance from the file's end, where the next
    // download looks for them. Cut at the data's end and grown again, the
    // file holds nothing but zeros there, and in the space between, which
    // is a hole on the disk.
    if (::ftruncate(fd, static_cast<off_t>(dataEnd)) != 0 ||
        ::ftruncate(fd, static_cast<off_t>(dataEnd + kCheckpointBytes)) != 0) {
        return nullptr;
    }
    return std::unique_ptr<Checkpoints>(new Checkpoints(fd, dataEnd, pace));
}

Checkpoints::Checkpoints(int fd, std::uint64_t dataEnd, CheckpointPace pace)
    : fd_(fd), dataEnd_(dataEnd), pace_(pace), lastOfferAt_(std::chrono::steady_clock::now()) {
    thread_ = std::thread([this] { run(); });
}

Checkpoints::~Checkpoints() {
    stop();
}

bool Checkpoints::due(std::uint64_t received, std::chrono::steady_clock::time_point now) const {
    return now - lastOfferAt_ >= pace_.every ||
           received - lastOfferBytes_ >= pace_.bytesFor(dataEnd_);
}

void Checkpoints::offer(KeptRecord record, std::uint64_t received,
                        std::chrono::steady_clock::time_point now) {
    {
        std::lock_guard lock(mutex_);
        if (busy_ || stopping_) {
            return;
        }
        pending_ = std::move(record);
        busy_ = true;
    }
    lastOfferAt_ = now;
    lastOfferBytes_ = received;
    wake_.notify_one();
}

void Checkpoints::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Checkpoints::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_.has_value() || stopping_; });
        if (stopping_) {
            return;
        }
        const KeptRecord record = std::move(*pending_);
        pending_.reset();
        lock.unlock();
        write(record);
        lock.lock();
        busy_ = false;
    }
}

// The flush first: what the record claims was written before it began.
void Checkpoints::write(const KeptRecord& record) {
    if (::fdatasync(fd_) != 0) {
        return;  // nothing proven on the disk: the older record stands
    }
    const std::string slot = checkpointSlot(record, ++sequence_);
    const std::uint64_t at = dataEnd_ + (sequence_ % 2) * kCheckpointSlotBytes;
    const char* data = slot.data();
    std::size_t left = slot.size();
    off_t offset = static_cast<off_t>(at);
    while (left > 0) {
        const ssize_t written = ::pwrite(fd_, data, left, offset);
        if (written <= 0) {
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
        offset += written;
    }
}

}  // namespace download
