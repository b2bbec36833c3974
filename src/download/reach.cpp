#include "reach.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "text.h"

namespace download {

namespace {

// An IPv4 block that does not lead to the internet.
struct Block {
    std::uint32_t base;
    int bits;
    Reach reach;
};

constexpr std::array<Block, 9> kIpv4Blocks{{
    // "This network": a connection to 0.0.0.0 reaches this machine's own
    // services, as 127.0.0.1 does.
    {0x00000000, 8, Reach::ThisMachine},
    {0x7F000000, 8, Reach::ThisMachine},   // loopback
    {0x0A000000, 8, Reach::LocalNetwork},  // private (RFC 1918)
    {0xAC100000, 12, Reach::LocalNetwork},
    {0xC0A80000, 16, Reach::LocalNetwork},
    {0xA9FE0000, 16, Reach::LocalNetwork},  // link-local
    // A carrier's shared space (RFC 6598), which VPNs also number their
    // machines in: not the internet's.
    {0x64400000, 10, Reach::LocalNetwork},
    {0xE0000000, 4, Reach::Nowhere},  // multicast
    {0xF0000000, 4, Reach::Nowhere},  // reserved, and the broadcast address
}};

Reach reachOfIpv4(std::uint32_t address) {
    for (const Block& block : kIpv4Blocks) {
        const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.bits);
        if ((address & mask) == block.base) {
            return block.reach;
        }
    }
    return Reach::Internet;
}

std::uint32_t ipv4At(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

bool startsWith(const std::uint8_t* bytes, std::initializer_list<std::uint8_t> prefix) {
    return std::equal(prefix.begin(), prefix.end(), bytes);
}

Reach reachOfIpv6(const in6_addr& address) {
    const std::uint8_t* bytes = address.s6_addr;
    constexpr std::array<std::uint8_t, 10> kZeros{};
    if (std::equal(kZeros.begin(), kZeros.end(), bytes) && bytes[10] == 0xFF && bytes[11] == 0xFF) {
        return reachOfIpv4(ipv4At(bytes + 12));  // IPv4-mapped, ::ffff:127.0.0.1
    }
    // NAT64's well-known prefix: its translator connects to the IPv4 address inside.
    if (startsWith(bytes, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) {
        return reachOfIpv4(ipv4At(bytes + 12));
    }
    if (std::equal(kZeros.begin(), kZeros.end(), bytes) && bytes[10] == 0 && bytes[11] == 0) {
        // "::" reaches this machine as 0.0.0.0 does, and "::1" is loopback;
        // the rest of ::/96 is not routed.
        const std::uint32_t last = ipv4At(bytes + 12);
        return last <= 1 ? Reach::ThisMachine : Reach::Nowhere;
    }
    if (bytes[0] == 0xFF) {
        return Reach::Nowhere;  // multicast
    }
    // Unique local (fc00::/7), link-local (fe80::/10) and the old site-local (fec0::/10).
    if ((bytes[0] & 0xFE) == 0xFC || (bytes[0] == 0xFE && (bytes[1] & 0x80) == 0x80)) {
        return Reach::LocalNetwork;
    }
    return Reach::Internet;
}

}  // namespace

Reach reachOf(std::string_view ip) {
    const std::string text(ip);
    in_addr ipv4{};
    if (::inet_pton(AF_INET, text.c_str(), &ipv4) == 1) {
        return reachOfIpv4(ntohl(ipv4.s_addr));
    }
    in6_addr ipv6{};
    if (::inet_pton(AF_INET6, text.c_str(), &ipv6) == 1) {
        return reachOfIpv6(ipv6);
    }
    return Reach::Nowhere;
}

Reach reachOf(const sockaddr& address, socklen_t length) {
    if (address.sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in ipv4{};
        std::memcpy(&ipv4, &address, sizeof ipv4);
        return reachOfIpv4(ntohl(ipv4.sin_addr.s_addr));
    }
    if (address.sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 ipv6{};
        std::memcpy(&ipv6, &address, sizeof ipv6);
        return reachOfIpv6(ipv6.sin6_addr);
    }
    return Reach::Nowhere;
}

Reach serverReach(CURL* easy) {
    // A file of this machine's own, as one a file manager hands over, came
    // over no connection at all.
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective != nullptr &&
        asciiLowerCase(std::string_view(effective).substr(0, 7)) == "file://") {
        return Reach::ThisMachine;
    }
    char* ip = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
    const Reach reach = ip != nullptr ? reachOf(ip) : Reach::Nowhere;
    return reach == Reach::Nowhere ? Reach::Internet : reach;
}

bool mayConnect(Reach nearest, Reach to) {
    return to != Reach::Nowhere && to >= nearest;
}

void ReachGuard::guard(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &ReachGuard::socketFor);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
}

curl_socket_t ReachGuard::socketFor(void* self, curlsocktype purpose, curl_sockaddr* address) {
    auto& guard = *static_cast<ReachGuard*>(self);
    const auto length = static_cast<socklen_t>(address->addrlen);
    if (purpose != CURLSOCKTYPE_IPCXN ||
        !mayConnect(guard.nearest_, reachOf(address->addr, length))) {
        guard.refused_ = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace download
