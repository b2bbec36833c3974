#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace download {

constexpr std::chrono::seconds kConnectTimeout{30};
constexpr std::chrono::seconds kStallTimeout{60};
constexpr int kMaxRetries = 5;
constexpr int kMaxConnections = 8;
constexpr std::uint64_t kMinSliceBytes = 1024 * 1024;

// A user name and password the person gave when a server asked for them.
struct Login {
    std::string user;
    std::string password;
};

// How a download goes about its work; the defaults are the program's.
struct Options {
    // For the address's own server, in place of any login the address
    // holds: it goes where one typed in the address would (that server,
    // and where its redirects stay on it), never to another host or a mirror.
    std::optional<Login> login;
    // For the proxy server the system's settings name, when it asked.
    std::optional<Login> proxyLogin;
    std::string caFile;  // empty: the system's trusted certificates
    int maxRetries = kMaxRetries;
    std::chrono::milliseconds firstRetryWait{1000};  // doubles each retry
    std::chrono::milliseconds maxRetryAfter{60000};  // cap on a server's Retry-After
    std::chrono::milliseconds connectTimeout = kConnectTimeout;
    std::chrono::milliseconds stallTimeout = kStallTimeout;
    int maxConnections = kMaxConnections;  // 1: never more than one; at most kMaxConnections
    std::uint64_t minSliceBytes = kMinSliceBytes;  // no extra connection for less than this
    // The shortest time over which added connections are judged; longer
    // where the server's first answer took long.
    std::chrono::milliseconds shortestMeasuringWindow{100};
    // How often the record in a download's file is brought up to date, so
    // that a crash or a power loss costs at most about this much: after
    // this time or these many bytes (or a 64th of the file, if less, but at
    // least a MiB), whichever comes first. Zero: never, and a crash keeps
    // nothing.
    std::chrono::milliseconds checkpointEvery{500};
    std::uint64_t checkpointEveryBytes = 16ull * 1024 * 1024;
};

}  // namespace download
