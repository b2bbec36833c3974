#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "download/observer.h"

namespace download {

// An Observer that another thread (a window) samples a few times a second.
// The transfer thread only stores into atomics on the hot path.
class ProgressMonitor final : public Observer {
  public:
    struct Snapshot {
        std::uint64_t received = 0;
        std::optional<std::uint64_t> total;
        double bytesPerSecond = 0;  // smoothed over the last few samples; 0 while quiet
        // How long nothing has arrived while receiving, once that is long
        // enough to tell (kQuietAfter); zero while bytes flow.
        std::chrono::seconds quietFor{0};
        Phase phase = Phase::Connecting;
        int connections = 1;  // how many carry the file now
        std::string status;   // a sentence for the window, e.g. "Connecting..."
        std::string file;     // the file being saved, once the engine has told it
    };

    void progress(std::uint64_t received, std::optional<std::uint64_t> total) noexcept override;
    void phase(Phase phase, const RetryNotice* retry) override;
    void saving(const std::string& file) override;
    void connections(int count) noexcept override;
    void servers(int count) noexcept override;
    bool stopRequested() const noexcept override;
    bool keepWhatArrived() const noexcept override;
    void continuing(std::uint64_t already, std::optional<std::uint64_t> total) override;

    // Any thread. A cancel: what arrived is thrown away.
    void requestStop() noexcept;
    // Any thread. A stop that keeps what arrived, for a quit or a logout.
    void requestStopKeeping() noexcept;
    // Whether the engine began to connect. A download that ends before that
    // was refused for what was typed, without touching network or files.
    bool began() const noexcept;
    // Sampling thread only: also advances the rate estimate.
    Snapshot sample();

    // Bytes come in bursts, a paced server's a few times a second; a
    // silence this long is worth telling, and no rate is left to speak of.
    static constexpr std::chrono::seconds kQuietAfter{2};

  private:
    static constexpr std::uint64_t kUnknownTotal = UINT64_MAX;

    void advanceRate(Snapshot& snapshot, std::chrono::steady_clock::time_point now);

    std::string status(Phase phase, std::chrono::steady_clock::time_point now);

    // Written by the transfer thread on every chunk, read by the sampler.
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> total_{kUnknownTotal};
    std::atomic<Phase> phase_{Phase::Connecting};
    std::atomic<int> connections_{1};
    std::atomic<int> servers_{1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> keep_{false};
    std::atomic<bool> began_{false};

    // Retry notices and names are rare, so a mutex is cheap enough here.
    std::mutex noticesMutex_;
    RetryNotice retry_;
    std::chrono::steady_clock::time_point retryAnnouncedAt_;
    std::string file_;
    std::string continuing_;  // how much was already there, for a continued download

    // The sampler's own state for the rate estimate.
    std::optional<std::chrono::steady_clock::time_point> lastSampleAt_;
    std::uint64_t lastSampleBytes_ = 0;
    double bytesPerSecond_ = 0;
    // When the amount last grew, or receiving began.
    std::chrono::steady_clock::time_point lastArrivalAt_;
    std::uint64_t lastArrivalBytes_ = 0;
};

}  // namespace download
