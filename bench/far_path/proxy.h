#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "poller.h"
#include "relay.h"
#include "unique_fd.h"

namespace far_path {

using download::UniqueFd;

struct ProxySettings {
    std::uint16_t listenPort;
    std::uint16_t serverPort;
    PathShape path;
    std::filesystem::path countFile;
    // Where it listens and where the server is: one of loopback's addresses,
    // so that servers on several of them each have a path of their own.
    in_addr address{htonl(INADDR_LOOPBACK)};
};

// Accepts connections on its address and relays each to the server on the
// same address across the long path, on one thread. Keeps the count file up to
// date whenever a connection opens or closes.
class Proxy {
  public:
    explicit Proxy(ProxySettings settings);
    [[noreturn]] void run();

  private:
    struct Entry {
        std::unique_ptr<Relay> relay;
        int clientFd;
        int serverFd;
        bool woken = false;
    };

    void acceptAll(Clock::time_point now);
    void open(UniqueFd client, Clock::time_point now);
    int timeoutMs(Clock::time_point now) const;
    void stepDue(Clock::time_point now);
    void updateInterest(Entry& entry, Clock::time_point now);
    void closeFinished();
    void writeCounts() const;

    ProxySettings settings_;
    UniqueFd listener_;
    Poller poller_;
    std::vector<std::unique_ptr<Entry>> entries_;  // each the tag of its sockets
    std::uint64_t closedBytesFromServer_ = 0;
    std::uint64_t connections_ = 0;
};

}  // namespace far_path
