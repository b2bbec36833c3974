#include "proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

namespace far_path {
namespace {

// The proxy's receive buffer on its connection to the server. Bytes the
// server has sent into it have left the server but not yet entered the path,
// a window the path does not know of; kept small, the window is what holds
// the server back, through TCP flow control, as on a real long path. Large
// enough that reading a whole window over loopback takes a few reads, not
// hundreds. Setting it also stops the kernel from growing it on its own.
constexpr int kServerReceiveBufferBytes = 64 * 1024;
constexpr int kListenBacklog = 128;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in socketAddress(in_addr host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = host;
    return address;
}

UniqueFd tcpSocket() {
    return UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// The proxy adds no delay of its own: what is due goes out at once.
void sendWithoutDelay(const UniqueFd& fd) {
    const int on = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

UniqueFd listenOn(in_addr host, std::uint16_t port) {
    UniqueFd fd = tcpSocket();
    const int on = 1;
    const sockaddr_in address = socketAddress(host, port);
    if (!fd || setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd.get(), kListenBacklog) != 0) {
        fail("listening");
    }
    return fd;
}

// Starts connecting; a refused connection shows as an error on its first read.
UniqueFd connectTo(in_addr host, std::uint16_t port) {
    UniqueFd fd = tcpSocket();
    if (!fd) {
        return fd;
    }
    // Before connect(), so that the window the proxy announces is this small.
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &kServerReceiveBufferBytes,
               sizeof kServerReceiveBufferBytes);
    sendWithoutDelay(fd);
    const sockaddr_in address = socketAddress(host, port);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        fd.reset();
    }
    return fd;
}

}  // namespace

Proxy::Proxy(ProxySettings settings)
    : settings_(std::move(settings)), listener_(listenOn(settings_.address, settings_.listenPort)) {
    poller_.want(listener_.get(), EPOLLIN, nullptr);
    writeCounts();  // its existence says the proxy is listening
}

void Proxy::run() {
    for (;;) {
        const std::span<const epoll_event> events = poller_.wait(timeoutMs(Clock::now()));
        const Clock::time_point now = Clock::now();
        for (const epoll_event& event : events) {
            if (event.data.ptr == nullptr) {
                acceptAll(now);
            } else {
                static_cast<Entry*>(event.data.ptr)->woken = true;
            }
        }
        stepDue(now);
        closeFinished();
    }
}

void Proxy::acceptAll(Clock::time_point now) {
    for (;;) {
        UniqueFd client(accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client) {
            return;  // none left, or one that gave up before it was accepted
        }
        open(std::move(client), now);
    }
}

void Proxy::open(UniqueFd client, Clock::time_point now) {
    UniqueFd server = connectTo(settings_.address, settings_.serverPort);
    if (!server) {
        return;  // closing the client tells it
    }
    sendWithoutDelay(client);
    auto entry = std::make_unique<Entry>();
    entry->clientFd = client.get();
    entry->serverFd = server.get();
    entry->relay =
        std::make_unique<Relay>(std::move(client), std::move(server), settings_.path, now);
    updateInterest(*entry, now);
    entries_.push_back(std::move(entry));
    ++connections_;
    writeCounts();
}

int Proxy::timeoutMs(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    for (const auto& entry : entries_) {
        const std::optional<Clock::time_point> event = entry->relay->nextEvent();
        if (event && (!next || *event < *next)) {
            next = event;
        }
    }
    if (!next) {
        return -1;
    }
    // Rounded up: waking early would only find nothing due yet.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

void Proxy::stepDue(Clock::time_point now) {
    for (const auto& entry : entries_) {
        const std::optional<Clock::time_point> event = entry->relay->nextEvent();
        if (entry->woken || (event && *event <= now)) {
            entry->woken = false;
            entry->relay->step(now);
            updateInterest(*entry, now);
        }
    }
}

void Proxy::updateInterest(Entry& entry, Clock::time_point now) {
    poller_.want(entry.clientFd, entry.relay->clientEvents(now), &entry);
    poller_.want(entry.serverFd, entry.relay->serverEvents(now), &entry);
}

void Proxy::closeFinished() {
    const auto finished = std::partition(entries_.begin(), entries_.end(), [](const auto& entry) {
        return !entry->relay->finished();
    });
    if (finished == entries_.end()) {
        return;
    }
    for (auto entry = finished; entry != entries_.end(); ++entry) {
        poller_.forget((*entry)->clientFd);
        poller_.forget((*entry)->serverFd);
        closedBytesFromServer_ += (*entry)->relay->bytesFromServer();
    }
    entries_.erase(finished, entries_.end());
    writeCounts();
}

// Written whole under another name and renamed, so a reader never sees half.
void Proxy::writeCounts() const {
    std::uint64_t bytes = closedBytesFromServer_;
    for (const auto& entry : entries_) {
        bytes += entry->relay->bytesFromServer();
    }
    std::filesystem::path partial = settings_.countFile;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << "server_bytes=" << bytes << " connections=" << connections_
            << " open=" << entries_.size() << '\n';
        if (!out.flush()) {
            fail("writing the count file");
        }
    }
    std::filesystem::rename(partial, settings_.countFile);
}

}  // namespace far_path
