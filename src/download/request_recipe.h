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

// Who a request goes to, which decides what it may carry.
enum class Audience {
    First,        // an attempt's first request, to the address as given
    FirstServer,  // a range of the version the first answer proved, from its server
    Mirror,       // a range from another copy, at an address a server named
};

// The bytes a request asks for: from `from` on, up to `end`, exclusive; no
// end: to the end of the file. All of a file asks for no range at all.
struct AskedBytes {
    std::uint64_t from = 0;
    std::optional<std::uint64_t> end;
};

// The connections of a download that run as a new one opens, which its
// receive buffer is chosen by.
struct Company {
    int running = 0;            // the first's included
    bool firstRunning = false;  // the first is one of them
};

// A request ready for a connection, with the header lines it sends, which
// live as long as it does. Empty when libcurl has no memory left.
struct Request {
    CurlEasy easy;
    CurlSlist headers;

    explicit operator bool() const { return easy != nullptr; }
};

// Every request of one attempt, each made for its audience from what that
// audience may carry (the table in request_recipe.cpp): what is not in its
// column never reaches it, whatever the facts at hand.
class RequestRecipe {
  public:
    // address: as the first request asks it, with its login if any. cookies:
    // the download's store, for its own server's requests. copyGuard: where
    // a server chose the address (a copy a Metalink document names), what
    // holds its server's connections to where that server could reach.
    RequestRecipe(const Address& address, const Options& options, CURLSH* cookies,
                  ReachGuard* copyGuard)
        : address_(address), options_(options), cookies_(cookies), copyGuard_(copyGuard) {}

    // validator: where it continues a version, the one that names it (If-Range).
    Request first(AskedBytes bytes, const std::string& validator) const;
    // At the address the first request's redirects ended at (provenAddress),
    // of the version validator names.
    Request fromFirstServer(const std::string& at, const std::string& validator, AskedBytes bytes,
                            Company company) const;
    // A mirror's copy at address, held by guard to where it may connect.
    Request fromMirror(const std::string& address, ReachGuard& guard, AskedBytes bytes,
                       Company company) const;

    // Where the first server's ranges are asked: where first's redirects
    // ended, with the login only where libcurl sent it there too.
    std::string provenAddress(CURL* first) const;

  private:
    const Address& address_;
    const Options& options_;
    CURLSH* cookies_;
    ReachGuard* copyGuard_;
};

}  // namespace download
