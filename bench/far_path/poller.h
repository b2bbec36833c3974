#pragma once

#include <sys/epoll.h>

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "unique_fd.h"

namespace far_path {

using download::UniqueFd;

// An epoll set that is told, for each socket, what it is waited on for now.
// A socket waited on for nothing leaves the set, so that a hung-up socket
// nobody reads any more cannot wake the loop again and again.
class Poller {
  public:
    Poller();

    // Waits on fd for events (EPOLLIN, EPOLLOUT or both; 0: for nothing).
    // tag comes back with its events.
    void want(int fd, std::uint32_t events, void* tag);
    // Before fd closes.
    void forget(int fd);
    // Waits at most timeoutMs (-1: for ever) and returns what happened.
    std::span<const epoll_event> wait(int timeoutMs);

  private:
    struct Interest {
        std::uint32_t events;
        void* tag;
    };

    UniqueFd epoll_;
    std::unordered_map<int, Interest> interests_;
    static constexpr int kMostReady = 64;
    std::array<epoll_event, kMostReady> ready_{};
};

}  // namespace far_path
