#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "download/options.h"
#include "failures.h"

namespace download {

// What the engine needs to know about a typed address before connecting.
struct Address {
    std::string url;          // as typed, with what cannot stand in an address percent-encoded
    std::string scheme;       // lower case: http, https, ftp, ftps or file
    std::string host;         // for messages; never holds credentials
    std::string lastSegment;  // the path's last segment, percent-decoded
    bool hasLogin = false;    // a user name (and password) came with the address
};

struct ParsedAddress {
    Address address;
    std::optional<Ending> failure;
};

// Accepts only the protocols a person may type: http, https, ftp, ftps, file.
ParsedAddress parseAddress(std::string_view url);

// The host named by url, or an empty string when it has none or is malformed.
std::string hostOf(const char* url);
// The same with the port where the address names one ("example.org:8080"),
// as a message tells one server from another on the same host.
std::string serverOf(const std::string& url);

// The address a request to `to` is sent to when it began as a request to
// `from`: `to` with from's login when both have the same scheme, host and
// port, as libcurl sends the login along such a redirect; `to` alone otherwise.
std::string withLoginAlong(const std::string& from, const std::string& to);

// Whether scheme (in any case, as libcurl's CURLINFO_SCHEME gives it) is
// http or https, where ranges, validators and logins are asked for.
bool isHttpScheme(std::string_view scheme);

// Whether both addresses name the same server: scheme, host and port,
// where libcurl sends a login along a redirect. False for a malformed one.
bool sameServer(const std::string& one, const std::string& other);

// url with login in place of the user name and password it holds, if any,
// percent-encoded as they must stand in an address.
std::string withLogin(std::string_view url, const Login& login);

// The last segment of url's path, percent-decoded; empty when there is none.
std::string lastSegmentOf(const char* url);

// Declared for the program in download/download.h.
std::string redactCredentials(std::string_view url);
std::string withoutCredentials(std::string_view text);

}  // namespace download
