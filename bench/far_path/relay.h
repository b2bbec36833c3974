#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "delayed_stream.h"
#include "unique_fd.h"

namespace far_path {

using download::UniqueFd;

// The long path every connection crosses.
struct PathShape {
    Clock::duration roundTrip;
    std::size_t window;  // bytes in flight from the server, per connection
};

// One accepted connection and the one it opened to the server, joined by
// two delayed streams: requests only delayed, answers delayed and windowed.
class Relay {
  public:
    Relay(UniqueFd client, UniqueFd server, const PathShape& path, Clock::time_point now);

    // Moves whatever can move now without blocking: reads what the windows
    // allow, delivers what is due, passes on what ended.
    void step(Clock::time_point now);
    // Both directions delivered their end, or a reset was passed on.
    bool finished() const { return finished_; }

    int clientFd() const { return client_.fd.get(); }
    int serverFd() const { return server_.fd.get(); }
    // The epoll events each socket is waited on for.
    std::uint32_t clientEvents(Clock::time_point now);
    std::uint32_t serverEvents(Clock::time_point now);
    std::optional<Clock::time_point> nextEvent() const;

    std::uint64_t bytesFromServer() const { return answers_.bytesTaken(); }

  private:
    struct Side {
        UniqueFd fd;
        bool writeBlocked = false;
        bool broken = false;
    };

    void read(Side& from, DelayedStream& stream, DelayedStream& back, Clock::time_point now);
    void deliver(DelayedStream& stream, Side& to, DelayedStream& back, Clock::time_point now);
    void passOnEnd(DelayedStream& stream, Side& to, Clock::time_point now);
    // A side reset its connection: nothing more goes to it, and the other
    // side learns of it half a round trip later.
    void broke(Side& side, DelayedStream& toward, DelayedStream& from, Clock::time_point now);
    std::uint32_t events(const Side& side, DelayedStream& from, Clock::time_point now);

    Side client_;
    Side server_;
    DelayedStream requests_;  // client to server
    DelayedStream answers_;   // server to client
    bool finished_ = false;
    // The most read at once; larger reads would only make the delivery burstier.
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    std::array<char, kChunkBytes> scratch_{};
};

}  // namespace far_path
