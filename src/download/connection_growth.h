#pragma once

#include <chrono>
#include <cstdint>

namespace download {

// Decides how many connections a download should have open, from how fast
// the file arrives. After one measuring window alone, a second connection is
// tried. When the added connection brings close to what the first one does,
// the server evidently limits each connection, and all allowed connections
// are opened at once; when it brings at least half of that, twice as many are
// tried. Growth stops where added connections bring less, and a download
// that opened more than the server serves sheds back to as many as it does.
// Where one connection keeps the transfer's thread busy, the machine is the
// limit and no second one is tried; where one already takes all the server
// can give, the second one is closed again after a window or two.
//
// Gains are believed after half a window, since waiting costs most where
// more connections help; a lack of gain only after whole windows.
//
// A server that goes quiet on a connection that has not ended, for longer
// than a round trip or two can explain, is pacing it: it limits each
// connection, and sends each one's share in bursts with silence between (as
// nginx's limit_rate does, a whole chunk at once). Windows then measure the
// bursts, not the limit, so every allowed connection is opened at once.
class ConnectionGrowth {
  public:
    using Clock = std::chrono::steady_clock;

    // startWith connections from the first turn: more than one for a server
    // so far away that each connection's round trips limit it, and then
    // growth is decided already.
    // quietGap: the longest silence a connection that is not paced may keep.
    ConnectionGrowth(int most, std::chrono::milliseconds window, int startWith = 1,
                     std::chrono::milliseconds quietGap = std::chrono::milliseconds(20));

    // received: bytes in the file so far; working: connections receiving
    // now; busy: processor time the transfer's thread has used so far.
    // The first sample starts the first measuring window.
    void sample(Clock::time_point now, std::uint64_t received, int working,
                std::chrono::nanoseconds busy);
    int wanted() const { return wanted_; }
    // Decided for good: further samples change nothing.
    bool settled() const { return settled_; }

  private:
    bool paced(Clock::time_point now, int working) const;
    void judge(Clock::time_point now, int working, std::chrono::nanoseconds busy);
    void setBaseline(int working, double rate);
    void settle(int working);
    double rate() const;

    int most_;
    std::chrono::milliseconds window_;
    std::chrono::milliseconds quietGap_;
    // A server's limit often sends in bursts. So a measurement starts when
    // bytes arrive and ends with the last bytes that arrived, and the quiet
    // before or after a burst is not counted as slowness.
    bool sampled_ = false;
    bool measuring_ = false;  // false: the next arrival starts a measurement
    Clock::time_point since_;
    std::uint64_t receivedSince_ = 0;
    std::chrono::nanoseconds busySince_{0};
    Clock::time_point arrivedAt_;
    std::uint64_t arrived_ = 0;
    // The rate (bytes per second) and connections that added connections are
    // measured against; no rate yet while the first window runs.
    double baselineRate_ = 0;
    int baselineWorking_ = 1;
    int misses_ = 0;
    int wanted_ = 1;
    bool settled_ = false;
};

}  // namespace download
