#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "download/observer.h"
#include "download/stop.h"

// What the person asked of a download under way.
enum class StopAsked { None, Cancel, Pause, Quit };

// What a download has told so far, in numbers and events, as the window
// samples it; progress_words.h words it.
struct TransferSample {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    double bytesPerSecond = 0;  // smoothed over the last few samples; 0 while quiet
    // How long nothing has arrived while receiving, once that is long
    // enough to tell (TransferMonitor::kQuietAfter); zero while bytes flow.
    std::chrono::seconds quietFor{0};
    download::Phase phase = download::Phase::Connecting;
    int connections = 1;  // how many carry the file now
    int servers = 1;      // how many servers they go to
    // While retrying: why, which retry of how many, and its wait as what is
    // left of it now.
    std::optional<download::RetryNotice> retry;
    // A continued download: how much of the file was already here, of what.
    struct AlreadyHere {
        std::uint64_t bytes = 0;
        std::optional<std::uint64_t> total;
    };
    std::optional<AlreadyHere> alreadyHere;
    std::string file;  // the file being saved, once the engine has told it
    StopAsked stop = StopAsked::None;
};

// The program's observer of a download: the transfer thread stores what it
// hears into atomics, and the window's thread samples them a few times a
// second. It holds the download's stop, which Cancel, Pause and a quit use.
class TransferMonitor final : public download::Observer {
  public:
    void progress(std::uint64_t received, std::optional<std::uint64_t> total) noexcept override;
    void phase(download::Phase phase, const download::RetryNotice* retry) override;
    void saving(const std::string& file) override;
    void connections(int count) noexcept override;
    void servers(int count) noexcept override;
    void continuing(std::uint64_t already, std::optional<std::uint64_t> total) override;
    const download::StopSource* stopSource() const noexcept override { return &stop_; }

    // Any thread. A cancel throws away what arrived; a pause and a quit keep it.
    void cancel() noexcept;
    void pause() noexcept;
    void quit() noexcept;
    // Whether the engine began to connect. A download that ends before that
    // was refused for what was typed, without touching network or files.
    bool began() const noexcept;
    // Sampling thread only: also advances the rate estimate.
    TransferSample sample();

    // Bytes come in bursts, a paced server's a few times a second; a
    // silence this long is worth telling, and no rate is left to speak of.
    static constexpr std::chrono::seconds kQuietAfter{2};

  private:
    static constexpr std::uint64_t kUnknownTotal = UINT64_MAX;

    void ask(StopAsked what) noexcept;
    void advanceRate(TransferSample& sample, std::chrono::steady_clock::time_point now);
    void addNotices(TransferSample& sample, std::chrono::steady_clock::time_point now);

    // Written by the transfer thread on every chunk, read by the sampler.
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> total_{kUnknownTotal};
    std::atomic<download::Phase> phase_{download::Phase::Connecting};
    std::atomic<int> connections_{1};
    std::atomic<int> servers_{1};
    std::atomic<bool> began_{false};
    std::atomic<StopAsked> asked_{StopAsked::None};
    download::StopSource stop_;

    // Retry notices and names are rare, so a mutex is cheap enough here.
    std::mutex noticesMutex_;
    download::RetryNotice retry_;
    std::chrono::steady_clock::time_point retryAnnouncedAt_;
    std::string file_;
    std::optional<TransferSample::AlreadyHere> alreadyHere_;

    // The sampler's own state for the rate estimate.
    std::optional<std::chrono::steady_clock::time_point> lastSampleAt_;
    std::uint64_t lastSampleBytes_ = 0;
    double bytesPerSecond_ = 0;
    // When the amount last grew, or receiving began.
    std::chrono::steady_clock::time_point lastArrivalAt_;
    std::uint64_t lastArrivalBytes_ = 0;
};
