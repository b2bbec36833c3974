#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace download {

// Initialises libcurl once for the whole process, from whichever thread comes first.
void ensureCurlInitialised();

// The value of the last response's header name (after any redirects), or "".
std::string responseHeader(CURL* easy, const char* name);
// Every line of the header name (of the headers, or of the trailers with
// CURLH_TRAILER), joined with ", " as one field's lines may be; only the
// first 32, in time in proportion to the answer's headers.
std::string responseHeaderLines(CURL* easy, const char* name, unsigned int origin);

// Ends easy's transfer before its answer is over, from its write callback
// (what the callback returns) or before removing it from its multi handle.
// Its connection is closed rather than kept: over HTTP/2 a connection kept
// open goes on receiving the rest of the stopped answer, up to the large
// window libcurl grants each stream.
std::size_t endTransferEarly(CURL* easy);

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

}  // namespace download
