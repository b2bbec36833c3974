#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace download {

enum class Phase { Connecting, Receiving, Retrying };

// Why and when the engine will try again; present only with Phase::Retrying.
struct RetryNotice {
    int attempt = 0;      // the coming retry, 1-based
    int maxAttempts = 0;  // retries allowed in all
    std::string reason;   // e.g. "Connection lost", as the table of endings words it
    std::chrono::milliseconds wait{0};
};

class StopSource;

// Hears a transfer from the thread that runs it: what happens and how much,
// as events and numbers that the listener words (a retry's reason aside).
// progress() is called for every chunk, so it must be cheap.
class Observer {
  public:
    virtual ~Observer() = default;
    virtual void progress(std::uint64_t received, std::optional<std::uint64_t> total) noexcept {
        (void)received;
        (void)total;
    }
    virtual void phase(Phase phase, const RetryNotice* retry) {
        (void)phase;
        (void)retry;
    }
    // The file the download is saved as, once known. Into a folder, the
    // server's answer may name it, and this is the name it will most likely
    // get (a taken name is numbered); Result::savedTo() tells the one it got.
    virtual void saving(const std::string& file) { (void)file; }
    // How many connections carry the file now, when that changes; one unless
    // the server proved that parts of the file can be fetched side by side.
    virtual void connections(int count) noexcept { (void)count; }
    // How many servers those connections go to, when that changes: more
    // than one where mirrors of the file carry some of it.
    virtual void servers(int count) noexcept { (void)count; }
    // How the download is asked to stop (download/stop.h); asked once, as
    // it begins, and it must outlive the download. None: it runs to its end.
    virtual const StopSource* stopSource() const noexcept { return nullptr; }
    // A continued download found already bytes of the file in place, of
    // total when known.
    virtual void continuing(std::uint64_t already, std::optional<std::uint64_t> total) {
        (void)already;
        (void)total;
    }
};

}  // namespace download
