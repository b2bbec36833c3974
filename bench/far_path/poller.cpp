/*
 * Wraps a level-triggered epoll set and remembers what each socket was last registered for. want()
 * compares a request with that record to choose between adding, changing, removing and doing
 * nothing, so callers can repeat it after every step at little cost.
 */
#include "poller.h"

#include <cerrno>
#include <system_error>

namespace far_path {

Poller::Poller() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (!epoll_) {
        throw std::system_error(errno, std::generic_category(), "epoll_create1");
    }
}

void Poller::want(int fd, std::uint32_t events, void* tag) {
    const auto known = interests_.find(fd);
    if (known != interests_.end() && known->second.events == events && known->second.tag == tag) {
        return;
    }
    if (events == 0) {
        forget(fd);
        return;
    }
    epoll_event event{};
    event.events = events;
    event.data.ptr = tag;
    const int operation = known == interests_.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (epoll_ctl(epoll_.get(), operation, fd, &event) != 0) {
        throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    }
    interests_[fd] = Interest{events, tag};
}

void Poller::forget(int fd) {
    // The record decides: a socket that already left the set costs no system call.
    if (interests_.erase(fd) > 0) {
        epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    }
}

std::span<const epoll_event> Poller::wait(int timeoutMs) {
    const int count = epoll_wait(epoll_.get(), ready_.data(), kMostReady, timeoutMs);
    if (count < 0) {
        // A signal counts as a wait in which nothing happened.
        if (errno == EINTR) {
            return {};
        }
        throw std::system_error(errno, std::generic_category(), "epoll_wait");
    }
    // The span views ready_, which the next wait() overwrites.
    return std::span<const epoll_event>(ready_.data(), static_cast<std::size_t>(count));
}

}  // namespace far_path
