#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace download {

// The largest length or offset taken from a server: what libcurl itself can
// represent (curl_off_t). Larger numbers are refused, so that sums such as
// "saved so far + announced length" and "last - first + 1" cannot overflow.
constexpr std::uint64_t kMaxServerNumber = INT64_MAX;

// A decimal number of at most kMaxServerNumber, nothing else around it.
std::optional<std::uint64_t> parseServerNumber(std::string_view text);

// The reason phrase of an HTTP/1.x status line ("HTTP/1.1 404 Not Found\r\n"
// gives "Not Found"), as the server sent it; empty when there is none.
std::string_view reasonPhraseOf(std::string_view statusLine);

// "bytes first-last/complete" (RFC 9110 Content-Range); complete may be "*".
// Parsed only when first <= last < complete.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> complete;

    std::uint64_t length() const { return last - first + 1; }
};
std::optional<ContentRange> parseContentRange(std::string_view text);

// The file's length in the Content-Range of a 416 answer, "bytes */complete".
std::optional<std::uint64_t> parseUnsatisfiedRange(std::string_view text);

// How long to wait for a server that asked for seconds (Retry-After, as
// libcurl reads both its forms); nothing when it asked for no wait. Never
// more than cap, whatever the server sent.
std::optional<std::chrono::milliseconds> retryAfterWait(std::int64_t seconds,
                                                        std::chrono::milliseconds cap);

// first * 2^retry, saturating at cap.
std::chrono::milliseconds backOffWait(std::chrono::milliseconds first, int retry,
                                      std::chrono::milliseconds cap);

}  // namespace download
