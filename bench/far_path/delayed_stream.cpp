/*
 * Keeps the timing of one direction of a connection, with the caller passing in the current
 * moment. take() queues bytes with the moment they fall due, due() and delivered() hand them out,
 * and each delivery queues an acknowledgement that later frees window space. Callers ask room()
 * before take() and due() before delivered(), since neither checks again. Queries look only at the
 * front of a queue, which relies on the moments passed in never going backwards.
 */
#include "delayed_stream.h"

#include <algorithm>
#include <utility>

namespace far_path {

DelayedStream::DelayedStream(Clock::duration oneWay, std::size_t window)
    : oneWay_(oneWay), window_(window) {}

void DelayedStream::acknowledge(Clock::time_point now) {
    while (!acknowledgements_.empty() && acknowledgements_.front().at <= now) {
        inFlight_ -= acknowledgements_.front().bytes;
        acknowledgements_.pop_front();
    }
}

std::size_t DelayedStream::room(Clock::time_point now) {
    acknowledge(now);
    // Testing for a full window first also keeps the unsigned subtraction below from wrapping.
    if (end_ || abandoned_ || inFlight_ >= window_) {
        return 0;
    }
    return window_ - inFlight_;
}

void DelayedStream::take(Clock::time_point now, std::vector<char> bytes) {
    inFlight_ += bytes.size();
    bytesTaken_ += bytes.size();
    if (abandoned_) {
        return;
    }
    // With 50 ms one way and a hold until 100 ms, bytes taken at 20 ms fall due at 150 ms, and
    // bytes taken at 120 ms at 170 ms.
    chunks_.push_back(Chunk{std::max(now, notBefore_) + oneWay_, std::move(bytes)});
}

void DelayedStream::end(Clock::time_point now, StreamEnd how) {
    const Clock::time_point due = std::max(now, notBefore_) + oneWay_;
    // A reset overtakes a FIN still on its way; nothing overtakes a reset.
    if (!end_ || (how == StreamEnd::reset && end_->how == StreamEnd::finished)) {
        end_ = End{due, how, false};
    }
}

std::span<const char> DelayedStream::due(Clock::time_point now) const {
    if (chunks_.empty() || chunks_.front().due > now) {
        return {};
    }
    const Chunk& chunk = chunks_.front();
    // The span points into the queued chunk, so it is invalid once delivered() completes that
    // chunk.
    return std::span<const char>(chunk.bytes).subspan(chunk.delivered);
}

void DelayedStream::delivered(Clock::time_point now, std::size_t count) {
    Chunk& chunk = chunks_.front();
    chunk.delivered += count;
    // A partial delivery is acknowledged by its own count, so the window reopens piece by piece.
    acknowledgements_.push_back(Acknowledgement{now + oneWay_, count});
    if (chunk.delivered == chunk.bytes.size()) {
        chunks_.pop_front();
    }
}

std::optional<StreamEnd> DelayedStream::endDue(Clock::time_point now) const {
    // A reset does not wait for the bytes before it: they are lost with it.
    if (!end_ || end_->delivered || end_->due > now ||
        (end_->how == StreamEnd::finished && !chunks_.empty())) {
        return std::nullopt;
    }
    return end_->how;
}

void DelayedStream::abandon() {
    abandoned_ = true;
    // The dropped bytes stay in inFlight_, which no longer matters because room() now returns 0.
    chunks_.clear();
}

std::optional<Clock::time_point> DelayedStream::nextEvent(bool receiverWritable) const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point moment) {
        next = next ? std::min(*next, moment) : moment;
    };
    // An overdue chunk that cannot be written would otherwise make the caller's wait time out at
    // once, over and over.
    if (!chunks_.empty() && receiverWritable) {
        consider(chunks_.front().due);
    }
    if (!acknowledgements_.empty()) {
        consider(acknowledgements_.front().at);
    }
    // A FIN waits for the bytes before it; a delivered end waits for nothing.
    if (end_ && !end_->delivered && (end_->how == StreamEnd::reset || chunks_.empty())) {
        consider(end_->due);
    }
    return next;
}

}  // namespace far_path
