#pragma once

#include <curl/curl.h>
#include <sys/socket.h>

#include <string_view>

namespace download {

// How near this machine an address leads, from the nearest: the machine
// itself, a network of its own (a home's, an office's, a VPN's, a carrier's
// shared one), or the internet. Nowhere: no server can be there (multicast,
// broadcast, reserved), or it is not an address at all.
enum class Reach { ThisMachine, LocalNetwork, Internet, Nowhere };

// Of an address as text, "127.0.0.1" or "fd00::2", as libcurl tells the one
// a connection went to.
Reach reachOf(std::string_view ip);
// Of an address a connection is about to be made to.
Reach reachOf(const sockaddr& address, socklen_t length);

// How near this machine the server of easy's last connection is: the
// internet where that is not known, this machine for a local file.
// Through a proxy, it is the proxy's.
Reach serverReach(CURL* easy);

// The one rule for an address that a server, not the person, chose: a
// mirror, or a copy a Metalink document names. It may be connected to only
// where it is no nearer this machine than `nearest`, the reach of the
// server that named it: a server out on the internet never sends a request
// to this machine's own services or its network's, which a page from it
// could not reach either, while one on loopback or at home may name others
// there.
bool mayConnect(Reach nearest, Reach to);

// Holds connections to addresses that a server chose to mayConnect(nearest,
// ...). Each address a name resolves to is judged as the socket for it is
// opened, so the address judged is the very one connected to: a name that
// resolves again to another address (DNS rebinding) gains nothing, and a
// refused one is sent not a byte, not even a connection's first packet.
// Whoever makes the handles keeps the guard for as long as they live.
class ReachGuard {
  public:
    explicit ReachGuard(Reach nearest) : nearest_(nearest) {}
    ReachGuard(const ReachGuard&) = delete;
    ReachGuard& operator=(const ReachGuard&) = delete;

    // Makes easy, and the copies made of it, connect only where the rule allows.
    void guard(CURL* easy);
    // Whether a connection was refused for where it would have gone.
    bool refusedAny() const { return refused_; }

  private:
    static curl_socket_t socketFor(void* self, curlsocktype purpose, curl_sockaddr* address);

    Reach nearest_;
    bool refused_ = false;
};

}  // namespace download
