/*
 * Moves bytes between two nonblocking sockets through a pair of delayed streams. Each step() frees
 * acknowledged window space, reads both sides, delivers what is due and then passes on ends, all
 * against the same moment. The owner calls it when a socket wakes or nextEvent() falls due, then
 * asks again for the events to wait on, because a step changes them. Failures on either socket go
 * through broke(), which turns them into a reset for the other side.
 */
#include "relay.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace far_path {
namespace {

// Requests are small: their direction is only delayed, and this bound on
// what may be in flight toward the server only keeps memory in check.
constexpr std::size_t kRequestWindow = 1024 * 1024;

// An interrupted call counts too: the caller stops for this step, and epoll reports the socket
// again while it is ready.
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Closing with a zero linger sends a reset instead of a FIN.
void sendResetOnClose(const UniqueFd& fd) {
    const linger abort{1, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

}  // namespace

// With a 100 ms round trip each stream delays by 50 ms, so the first request bytes fall due no
// sooner than 150 ms after now: 100 held back plus 50 to cross.
Relay::Relay(UniqueFd client, UniqueFd server, const PathShape& path, Clock::time_point now)
    : requests_(path.roundTrip / 2, kRequestWindow), answers_(path.roundTrip / 2, path.window) {
    client_.fd = std::move(client);
    server_.fd = std::move(server);
    // The handshake's SYN and SYN-ACK cross the path before any byte does.
    requests_.holdUntil(now + path.roundTrip);
}

void Relay::step(Clock::time_point now) {
    // read() skips a broken side and so never reaches room(); without this, a past acknowledgement
    // would stay queued and keep nextEvent() due at once.
    requests_.acknowledge(now);
    answers_.acknowledge(now);
    read(client_, requests_, answers_, now);
    read(server_, answers_, requests_, now);
    deliver(requests_, server_, answers_, now);
    deliver(answers_, client_, requests_, now);
    passOnEnd(requests_, server_, now);
    passOnEnd(answers_, client_, now);
    if (requests_.finishDelivered() && answers_.finishDelivered()) {
        finished_ = true;
    }
}

void Relay::read(Side& from, DelayedStream& stream, DelayedStream& back, Clock::time_point now) {
    while (!from.broken && !finished_) {
        // With 100000 bytes of room, the first read asks for 65536 and, if that is filled, the
        // next for 34464. Room is also 0 once the stream has ended, which is what leaves the loop
        // after a FIN.
        const std::size_t room = std::min(stream.room(now), kChunkBytes);
        if (room == 0) {
            return;
        }
        const ssize_t count = recv(from.fd.get(), scratch_.data(), room, MSG_DONTWAIT);
        if (count > 0) {
            stream.take(now, std::vector<char>(scratch_.begin(), scratch_.begin() + count));
        } else if (count == 0) {
            stream.end(now, StreamEnd::finished);
        } else if (!wouldBlock(errno)) {
            broke(from, back, stream, now);
        } else {
            return;
        }
    }
}

void Relay::deliver(DelayedStream& stream, Side& to, DelayedStream& back, Clock::time_point now) {
    // Cleared until a send fails again, since waiting for EPOLLOUT with nothing to write would
    // wake the loop constantly.
    to.writeBlocked = false;
    while (!to.broken && !finished_) {
        const std::span<const char> due = stream.due(now);
        if (due.empty()) {
            return;
        }
        const ssize_t count =
            send(to.fd.get(), due.data(), due.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count >= 0) {
            stream.delivered(now, static_cast<std::size_t>(count));
        } else if (wouldBlock(errno)) {
            to.writeBlocked = true;
            return;
        } else {
            broke(to, stream, back, now);
        }
    }
}

void Relay::passOnEnd(DelayedStream& stream, Side& to, Clock::time_point now) {
    const std::optional<StreamEnd> end = stream.endDue(now);
    if (!end || finished_) {
        return;
    }
    // Marking it keeps the end from being passed on twice and lets step() see when both directions
    // are done.
    stream.endDelivered();
    if (*end == StreamEnd::finished) {
        shutdown(to.fd.get(), SHUT_WR);
        return;
    }
    // A reset ends the connection at once, both ways, when the relay is
    // closed: until then its sockets stay open for the poller to forget.
    sendResetOnClose(to.fd);
    finished_ = true;
}

// toward carries bytes to the broken side and drops them; from carries that side's own bytes and
// ends in a reset, which does not wait for chunks still queued.
void Relay::broke(Side& side, DelayedStream& toward, DelayedStream& from, Clock::time_point now) {
    side.broken = true;
    toward.abandon();
    from.end(now, StreamEnd::reset);
}

std::uint32_t Relay::events(const Side& side, DelayedStream& from, Clock::time_point now) {
    if (side.broken || finished_) {
        return 0;
    }
    std::uint32_t wanted = 0;
    // With the window full, unread data would keep waking the loop, so the socket is left alone
    // until an acknowledgement makes room.
    if (from.room(now) > 0) {
        wanted |= EPOLLIN;
    }
    if (side.writeBlocked) {
        wanted |= EPOLLOUT;
    }
    return wanted;
}

std::uint32_t Relay::clientEvents(Clock::time_point now) {
    return events(client_, requests_, now);
}

std::uint32_t Relay::serverEvents(Clock::time_point now) {
    return events(server_, answers_, now);
}

std::optional<Clock::time_point> Relay::nextEvent() const {
    if (finished_) {
        return std::nullopt;
    }
    // Answers are written to the client and requests to the server, so each stream is paired with
    // the socket that receives it.
    const std::optional<Clock::time_point> answers = answers_.nextEvent(!client_.writeBlocked);
    const std::optional<Clock::time_point> requests = requests_.nextEvent(!server_.writeBlocked);
    if (answers && requests) {
        return std::min(*answers, *requests);
    }
    return answers ? answers : requests;
}

}  // namespace far_path
