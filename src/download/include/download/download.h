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
};

// Fetches url into destination and returns when the transfer has ended.
// Blocking; run it on a worker thread when a window must stay responsive.
// If destination is an existing folder, the file is saved in it under the last
// segment of the address's path. Never throws.
Result downloadToFile(std::string_view url, const std::filesystem::path& destination,
                      Observer& observer, const Options& options = {});

// The file downloadToFile would save url in: destination itself, or, when
// destination is an existing folder, a file in it named after the address.
// Empty when the download would be refused before it starts.
std::filesystem::path destinationFile(std::string_view url,
                                      const std::filesystem::path& destination);

// The address with any user:password@ removed, for messages and logs.
std::string redactCredentials(std::string_view url);

// text with the user:password@ of every address inside it removed. Every
// failure message has been through this already.
std::string withoutCredentials(std::string_view text);

}  // namespace download
