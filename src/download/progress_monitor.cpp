/*
 * Holds what a running download reports until a display asks for it. The reporting calls put
 * counts and the phase into atomics and the notices under noticesMutex_; sample() gathers both
 * into one Snapshot, works out a smoothed rate and words the status line. The rate's own fields
 * are used without the lock, so samples must not overlap each other. Stop requests travel the
 * other way, as two flags the download polls.
 */
#include "download/progress_monitor.h"

#include <cmath>

#include "text.h"

namespace download {

namespace {

// Weight of the newest sample in the smoothed rate.
constexpr double kRateSmoothing = 0.3;
// Samples closer than this say more about timer jitter than about the transfer.
constexpr std::chrono::milliseconds kMinSampleGap{50};

}  // namespace

void ProgressMonitor::progress(std::uint64_t received,
                               std::optional<std::uint64_t> total) noexcept {
    received_.store(received, std::memory_order_relaxed);
    // An atomic number cannot be empty, so kUnknownTotal stands for a missing total until sample()
    // turns it back into none.
    total_.store(total.value_or(kUnknownTotal), std::memory_order_relaxed);
}

void ProgressMonitor::servers(int count) noexcept {
    servers_.store(count, std::memory_order_relaxed);
}

void ProgressMonitor::connections(int count) noexcept {
    connections_.store(count, std::memory_order_relaxed);
}

void ProgressMonitor::phase(Phase phase, const RetryNotice* retry) {
    began_.store(true, std::memory_order_relaxed);
    // Outside of receiving the counts return to 1, so that the next attempt does not start out
    // showing the connections of the last one.
    if (phase != Phase::Receiving) {
        connections_.store(1, std::memory_order_relaxed);
        servers_.store(1, std::memory_order_relaxed);
    }
    if (retry != nullptr) {
        std::lock_guard lock(noticesMutex_);
        retry_ = *retry;
        retryAnnouncedAt_ = std::chrono::steady_clock::now();
    }
    // Stored last, with release: a sample that reads this phase also sees the counts and the retry
    // notice that belong to it.
    phase_.store(phase, std::memory_order_release);
}

void ProgressMonitor::saving(const std::string& file) {
    std::lock_guard lock(noticesMutex_);
    file_ = file;
}

bool ProgressMonitor::stopRequested() const noexcept {
    // Pairs with the release in requestStopKeeping(): once this has returned true for such a stop,
    // keepWhatArrived() sees its flag too.
    return stop_.load(std::memory_order_acquire);
}

bool ProgressMonitor::keepWhatArrived() const noexcept {
    return keep_.load(std::memory_order_relaxed);
}

void ProgressMonitor::continuing(std::uint64_t already, std::optional<std::uint64_t> total) {
    // While this text is set, status() shows it instead of the connection counts; sample() clears
    // it when the byte count falls.
    std::lock_guard lock(noticesMutex_);
    continuing_ = "Continuing: " + describeSize(already) +
                  (total ? " of " + describeSize(*total) : std::string()) +
                  (already == 1 ? " was" : " were") + " already here";
}

bool ProgressMonitor::began() const noexcept {
    return began_.load(std::memory_order_relaxed);
}

void ProgressMonitor::requestStop() noexcept {
    stop_.store(true, std::memory_order_relaxed);
}

// Kept before the stop is seen, so that the engine never takes it for a cancel.
void ProgressMonitor::requestStopKeeping() noexcept {
    keep_.store(true, std::memory_order_relaxed);
    stop_.store(true, std::memory_order_release);
}

std::string ProgressMonitor::status(Phase phase, std::chrono::steady_clock::time_point now) {
    switch (phase) {
        case Phase::Connecting:
            return "Connecting...";
        case Phase::Receiving: {
            {
                std::lock_guard lock(noticesMutex_);
                if (!continuing_.empty()) {
                    return continuing_;
                }
            }
            const int connections = connections_.load(std::memory_order_relaxed);
            const int servers = servers_.load(std::memory_order_relaxed);
            if (servers > 1) {
                return "Receiving from " + std::to_string(servers) + " servers over " +
                       std::to_string(connections) + " connections...";
            }
            return connections > 1
                       ? "Receiving over " + std::to_string(connections) + " connections..."
                       : "Receiving...";
        }
        case Phase::Retrying:
            break;
    }
    std::lock_guard lock(noticesMutex_);
    const auto left = retry_.wait - (now - retryAnnouncedAt_);
    // Rounded up, so 2.1 s left reads as 3 s; once the wait is over the result is zero or less and
    // the number is left out.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    const std::string when =
        seconds > 0 ? "trying again in " + std::to_string(seconds) + " s" : "trying again";
    return retry_.reason + "; " + when + " (" + std::to_string(retry_.attempt) + " of " +
           std::to_string(retry_.maxAttempts) + ")";
}

// The smoothed rate, and how long nothing has arrived. Outside of
// receiving, and through a silence, there is no rate: an old one would
// promise a time left that nothing backs.
void ProgressMonitor::advanceRate(Snapshot& snapshot, std::chrono::steady_clock::time_point now) {
    const bool receiving = snapshot.phase == Phase::Receiving;
    // A change in either direction counts as an arrival. Outside of receiving the clock restarts
    // at each sample, so time spent connecting or waiting is not taken for silence.
    if (!lastSampleAt_ || !receiving || snapshot.received != lastArrivalBytes_) {
        lastArrivalAt_ = now;
        lastArrivalBytes_ = snapshot.received;
    }
    // This branch also keeps the unsigned subtraction below from wrapping when the count has
    // fallen.
    if (!lastSampleAt_ || snapshot.received < lastSampleBytes_) {
        // First sample, or the download started over: no rate to speak of yet.
        lastSampleAt_ = now;
        lastSampleBytes_ = snapshot.received;
        bytesPerSecond_ = 0;
    } else if (now - *lastSampleAt_ >= kMinSampleGap) {
        // A sample that comes too soon leaves the last one in place, so its bytes are counted in
        // the next.
        const double seconds = std::chrono::duration<double>(now - *lastSampleAt_).count();
        const double latest = static_cast<double>(snapshot.received - lastSampleBytes_) / seconds;
        // Zero means no estimate yet, and the newest rate is taken whole. Otherwise 1000 followed
        // by 2000 gives 0.3 * 2000 + 0.7 * 1000 = 1300.
        bytesPerSecond_ = bytesPerSecond_ == 0
                              ? latest
                              : kRateSmoothing * latest + (1 - kRateSmoothing) * bytesPerSecond_;
        lastSampleAt_ = now;
        lastSampleBytes_ = snapshot.received;
    }
    const auto quiet = now - lastArrivalAt_;
    if (!receiving || quiet >= kQuietAfter) {
        bytesPerSecond_ = 0;  // the estimate begins afresh once bytes flow
    }
    if (receiving && quiet >= kQuietAfter) {
        snapshot.quietFor = std::chrono::floor<std::chrono::seconds>(quiet);
    }
    snapshot.bytesPerSecond = bytesPerSecond_;
}

ProgressMonitor::Snapshot ProgressMonitor::sample() {
    const auto now = std::chrono::steady_clock::now();
    Snapshot snapshot;
    snapshot.phase = phase_.load(std::memory_order_acquire);
    snapshot.received = received_.load(std::memory_order_relaxed);
    snapshot.connections = connections_.load(std::memory_order_relaxed);
    const std::uint64_t total = total_.load(std::memory_order_relaxed);
    if (total != kUnknownTotal) {
        snapshot.total = total;
    }

    // Must come before advanceRate(), which overwrites lastSampleBytes_ with the lower count and
    // so hides the restart.
    if (lastSampleAt_ && snapshot.received < lastSampleBytes_) {
        std::lock_guard lock(noticesMutex_);
        continuing_.clear();  // started over: nothing of it was already here
    }
    advanceRate(snapshot, now);
    snapshot.status = status(snapshot.phase, now);
    // Taken only now because status() locks the same mutex itself.
    std::lock_guard lock(noticesMutex_);
    snapshot.file = file_;
    return snapshot;
}

}  // namespace download
