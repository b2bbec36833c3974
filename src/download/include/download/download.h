#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "download/observer.h"
#include "download/result.h"

namespace download {

constexpr std::chrono::seconds kConnectTimeout{30};
constexpr std::chrono::seconds kStallTimeout{60};
constexpr int kMaxRetries = 5;
constexpr int kMaxConnections = 8;
constexpr std::uint64_t kMinSliceBytes = 1024 * 1024;

struct Options {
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

// Fetches url into destination and returns when the transfer has ended.
// Blocking; run it on a worker thread when a window must stay responsive.
// If destination is an existing folder, the file is saved in it under the
// name the server's answer gives (Content-Disposition, else the address the
// redirects ended at, else the typed address), never replacing a file there.
// A download that fails after its retries, is stopped by an observer that
// asks to keep what arrived, or dies with its process keeps what it
// received when the server can continue it, and the next call with the same
// address and destination continues from there. Never throws.
Result downloadToFile(std::string_view url, const std::filesystem::path& destination,
                      Observer& observer, const Options& options = {});

// The file downloadToFile would save url in: destination itself, or, when
// destination is an existing folder, a file in it named after the address
// (until the server's answer names it otherwise).
// Empty when the download would be refused before it starts.
std::filesystem::path destinationFile(std::string_view url,
                                      const std::filesystem::path& destination);

// "1.5 MiB": a size as messages show it, counted in 1024s and named so.
std::string describeSize(std::uint64_t bytes);

// The address with any user:password@ removed, for messages and logs.
std::string redactCredentials(std::string_view url);

// text with the user:password@ of every address inside it removed. Every
// failure message has been through this already.
std::string withoutCredentials(std::string_view text);

}  // namespace download
