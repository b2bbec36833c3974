#pragma once

#include <atomic>
#include <stop_token>

namespace download {

// How a download is asked to stop, from any thread: a window's Cancel or
// Pause, a quit, a logout. The download wakes at once, whatever it is
// waiting for (a server that sends nothing, a name lookup, the wait before a
// retry), and ends as it was asked to. An Observer hands it to the engine.
class StopSource {
  public:
    // A cancel: what arrived is thrown away.
    void cancel() noexcept { source_.request_stop(); }

    // A stop that keeps what arrived, where the server can send the rest,
    // for the next download of the same address to the same place to
    // continue (a pause, a quit, a logout). Keeping is never the loss, so
    // it holds even where a cancel came first and the engine has not ended.
    void stopKeeping() noexcept {
        // Stored before the stop is seen, so the engine never takes it for a cancel.
        keep_.store(true, std::memory_order_relaxed);
        source_.request_stop();
    }

    bool stopRequested() const noexcept { return source_.stop_requested(); }
    // Once a stop was asked: whether it keeps what arrived.
    bool keepsWhatArrived() const noexcept { return keep_.load(std::memory_order_relaxed); }
    // What a wait that a stop must end listens to (std::stop_callback,
    // std::condition_variable_any).
    std::stop_token token() const noexcept { return source_.get_token(); }

  private:
    std::stop_source source_;
    std::atomic<bool> keep_{false};
};

}  // namespace download
