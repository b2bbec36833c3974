#pragma once

#include <curl/curl.h>

#include <string>

#include "download/result.h"
#include "failures.h"

namespace download {

constexpr long kMaxRedirects = 20;

// What libcurl's code and error text mean, naming host where it helps;
// osError is the system's errno from the failed connection, if any.
Ending classifyCurlFailure(CURLcode code, const char* errorText, const std::string& host,
                           long osError = 0);

// "The server answered 404 Not Found."; tried again for 408, 429, 500, 502,
// 503 and 504.
Ending serverAnswered(long status, const std::string& reasonPhrase);

// A server or proxy that asks for a user name and password, or did not
// accept the ones it was given; the ending tells who asked.
Ending loginFailure(LoginAsked asked, bool given);

}  // namespace download
