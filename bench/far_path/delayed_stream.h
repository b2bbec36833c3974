#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace far_path {

using Clock = std::chrono::steady_clock;

// How one direction of a connection ends: the sender's FIN or its RST.
enum class StreamEnd { finished, reset };

// One direction of a connection over a long path: the bytes read from one
// side, each held until half a round trip after it was read, and a window
// of bytes in flight. A byte stays in flight from its read until half a
// round trip after it was delivered, when its acknowledgement would be
// back, so a window of W bytes carries at most W per round trip.
// No sockets here, only the timing.
class DelayedStream {
  public:
    DelayedStream(Clock::duration oneWay, std::size_t window);

    // Nothing leaves before this moment: a connection's first bytes wait for
    // its handshake, which a long path makes last a round trip.
    void holdUntil(Clock::time_point moment) { notBefore_ = moment; }

    // Frees the window of the bytes whose acknowledgement is back by now.
    void acknowledge(Clock::time_point now);
    // How many more bytes may be read now without overfilling the window.
    std::size_t room(Clock::time_point now);
    void take(Clock::time_point now, std::vector<char> bytes);
    // The sender ended its direction; the end arrives after the bytes before it.
    void end(Clock::time_point now, StreamEnd how);

    // The bytes that are due for delivery now, from the oldest chunk; empty
    // when nothing is due.
    std::span<const char> due(Clock::time_point now) const;
    void delivered(Clock::time_point now, std::size_t count);
    // The end, once every byte before it has been delivered and it is due,
    // until it is marked delivered.
    std::optional<StreamEnd> endDue(Clock::time_point now) const;
    void endDelivered() { end_->delivered = true; }
    bool finishDelivered() const {
        return end_ && end_->delivered && end_->how == StreamEnd::finished;
    }
    // The receiver is gone: nothing more is delivered or read.
    void abandon();

    bool ended() const { return end_.has_value(); }
    // When something next falls due: a chunk (unless the receiver cannot
    // take more now), an acknowledgement or the end.
    std::optional<Clock::time_point> nextEvent(bool receiverWritable) const;
    std::uint64_t bytesTaken() const { return bytesTaken_; }

  private:
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
        std::size_t delivered = 0;
    };
    struct Acknowledgement {
        Clock::time_point at;
        std::size_t bytes;
    };
    struct End {
        Clock::time_point due;
        StreamEnd how;
        bool delivered = false;
    };

    Clock::duration oneWay_;
    std::size_t window_;
    Clock::time_point notBefore_{};
    std::deque<Chunk> chunks_;
    std::deque<Acknowledgement> acknowledgements_;
    std::size_t inFlight_ = 0;
    std::optional<End> end_;
    bool abandoned_ = false;
    std::uint64_t bytesTaken_ = 0;
};

}  // namespace far_path
