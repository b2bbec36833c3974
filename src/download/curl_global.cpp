#include "curl_global.h"

#include <curl/header.h>

#include <stdexcept>

namespace download {

namespace {

struct CurlGlobal {
    CurlGlobal() {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
            throw std::runtime_error("The network library could not be initialised.");
        }
    }
    // No curl_global_cleanup(): a transfer thread may still be winding down while
    // static objects are destroyed at exit, and the process frees everything anyway.
};

}  // namespace

void ensureCurlInitialised() {
    // A function-local static is initialised exactly once, even when two threads race.
    static const CurlGlobal global;
}

std::string responseHeaderLines(CURL* easy, const char* name, unsigned int origin) {
    // libcurl finds each line by walking every header line of the answer,
    // so that an answer of thousands of lines would hold the transfer for
    // seconds; a real answer sends a few (a mirror network a line for each
    // mirror, of which only a few are asked).
    constexpr std::size_t kMostLines = 32;
    std::string joined;
    curl_header* header = nullptr;
    for (std::size_t index = 0;
         index < kMostLines &&
         curl_easy_header(easy, name, index, origin, -1, &header) == CURLHE_OK &&
         index < header->amount;
         ++index) {
        joined += (joined.empty() ? "" : ", ") + std::string(header->value);
    }
    return joined;
}

std::string responseHeader(CURL* easy, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return {};
    }
    return header->value;
}

std::size_t endTransferEarly(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    return CURL_WRITEFUNC_ERROR;
}

}  // namespace download
