#include "transfer_monitor.h"

using download::Phase;

namespace {

// Weight of the newest sample in the smoothed rate.
constexpr double kRateSmoothing = 0.3;
// Samples closer than this say more about timer jitter than about the transfer.
constexpr std::chrono::milliseconds kMinSampleGap{50};

}  // namespace

void TransferMonitor::progress(std::uint64_t received,
                               std::optional<std::uint64_t> total) noexcept {
    received_.store(received, std::memory_order_relaxed);
    total_.store(total.value_or(kUnknownTotal), std::memory_order_relaxed);
}

void TransferMonitor::servers(int count) noexcept {
    servers_.store(count, std::memory_order_relaxed);
}

void TransferMonitor::connections(int count) noexcept {
    connections_.store(count, std::memory_order_relaxed);
}

void TransferMonitor::phase(Phase phase, const download::RetryNotice* retry) {
    began_.store(true, std::memory_order_relaxed);
    if (phase != Phase::Receiving) {
        connections_.store(1, std::memory_order_relaxed);
        servers_.store(1, std::memory_order_relaxed);
    }
    if (retry != nullptr) {
        std::lock_guard lock(noticesMutex_);
        retry_ = *retry;
        retryAnnouncedAt_ = std::chrono::steady_clock::now();
    }
    phase_.store(phase, std::memory_order_release);
}

void TransferMonitor::saving(const std::string& file) {
    std::lock_guard lock(noticesMutex_);
    file_ = file;
}

void TransferMonitor::continuing(std::uint64_t already, std::optional<std::uint64_t> total) {
    std::lock_guard lock(noticesMutex_);
    alreadyHere_ = TransferSample::AlreadyHere{already, total};
}

bool TransferMonitor::began() const noexcept {
    return began_.load(std::memory_order_relaxed);
}

// The first thing asked is what the window says, as the first button
// pressed disables the others.
void TransferMonitor::ask(StopAsked what) noexcept {
    StopAsked none = StopAsked::None;
    asked_.compare_exchange_strong(none, what, std::memory_order_relaxed);
}

void TransferMonitor::cancel() noexcept {
    ask(StopAsked::Cancel);
    stop_.cancel();
}

void TransferMonitor::pause() noexcept {
    ask(StopAsked::Pause);
    stop_.stopKeeping();
}

void TransferMonitor::quit() noexcept {
    ask(StopAsked::Quit);
    stop_.stopKeeping();
}

// What is left of a retry's wait, and how much was already here, until the
// download started over.
void TransferMonitor::addNotices(TransferSample& sample,
                                 std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(noticesMutex_);
    if (lastSampleAt_ && sample.received < lastSampleBytes_) {
        alreadyHere_.reset();  // started over: nothing of it was already here
    }
    sample.alreadyHere = alreadyHere_;
    if (sample.phase == Phase::Retrying) {
        sample.retry = retry_;
        sample.retry->wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            retry_.wait - (now - retryAnnouncedAt_));
    }
    sample.file = file_;
}

// The smoothed rate, and how long nothing has arrived. Outside of
// receiving, and through a silence, there is no rate: an old one would
// promise a time left that nothing backs.
void TransferMonitor::advanceRate(TransferSample& snapshot,
                                  std::chrono::steady_clock::time_point now) {
    const bool receiving = snapshot.phase == Phase::Receiving;
    if (!lastSampleAt_ || !receiving || snapshot.received != lastArrivalBytes_) {
        lastArrivalAt_ = now;
        lastArrivalBytes_ = snapshot.received;
    }
    if (!lastSampleAt_ || snapshot.received < lastSampleBytes_) {
        // First sample, or the download started over: no rate to speak of yet.
        lastSampleAt_ = now;
        lastSampleBytes_ = snapshot.received;
        bytesPerSecond_ = 0;
    } else if (now - *lastSampleAt_ >= kMinSampleGap) {
        const double seconds = std::chrono::duration<double>(now - *lastSampleAt_).count();
        const double latest = static_cast<double>(snapshot.received - lastSampleBytes_) / seconds;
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

TransferSample TransferMonitor::sample() {
    const auto now = std::chrono::steady_clock::now();
    TransferSample sample;
    sample.phase = phase_.load(std::memory_order_acquire);
    sample.received = received_.load(std::memory_order_relaxed);
    sample.connections = connections_.load(std::memory_order_relaxed);
    sample.servers = servers_.load(std::memory_order_relaxed);
    const std::uint64_t total = total_.load(std::memory_order_relaxed);
    if (total != kUnknownTotal) {
        sample.total = total;
    }
    sample.stop = asked_.load(std::memory_order_relaxed);
    addNotices(sample, now);
    advanceRate(sample, now);
    return sample;
}
