#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "address.h"
#include "curl_global.h"
#include "download/options.h"
#include "reach.h"

namespace download {

// What the first request asks for: bytes from `from` to end, exclusive
// (0: all the rest), with headers (If-Range) when it continues a version.
struct FirstRange {
    std::uint64_t from = 0;
    std::uint64_t end = 0;
    curl_slist* headers = nullptr;  // kept by the caller while the request runs
};

// An attempt's first request, with every libcurl option in one place; the
// other connections copy it. Nothing when libcurl has no memory left.
CurlEasy newFirstRequest(const Address& address, const Options& options, CURLSH* cookies,
                         const FirstRange& range);

// What a response says about the name of the file it carries.
struct ResponseNames {
    std::optional<std::string> disposition;  // Content-Disposition's file name, as sent
    std::string finalSegment;        // last path segment of the address the redirects ended at
    std::string finalAddress;        // the address the redirects ended at
    std::string contentType;         // what the body is, as Content-Type says
    Reach server = Reach::Internet;  // how near this machine the server that answered is
};

ResponseNames responseNames(CURL* easy);

}  // namespace download
