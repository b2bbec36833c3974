#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "download/result.h"

namespace download {

constexpr long kMaxRedirects = 20;

// A failed attempt: what to report, and whether trying again may help.
struct AttemptFailure {
    Result result;
    bool transient = false;
    std::string retryReason;  // a short phrase for "...; trying again in 4 s"
};

// What libcurl's code and error text mean for a person, naming host where it
// helps; osError is the system's errno from the failed connection, if any.
AttemptFailure classifyCurlFailure(CURLcode code, const char* errorText, const std::string& host,
                                   long osError = 0);

// "The server answered 404 Not Found." Transient for 408, 429, 500, 502, 503, 504.
AttemptFailure serverAnswered(long status, const std::string& reasonPhrase);

// "4 s", or "250 ms" when it is not a whole number of seconds.
std::string describeDuration(std::chrono::milliseconds duration);

}  // namespace download
