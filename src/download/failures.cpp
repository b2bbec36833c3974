#include "failures.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "text.h"

namespace download {

namespace {

struct StatusPhrase {
    long status;
    const char* phrase;
};

// HTTP/2 and later send no reason phrase, so common ones are filled in here.
constexpr std::array<StatusPhrase, 19> kStatusPhrases{{
    {300, "Multiple Choices"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {416, "Range Not Satisfiable"},
    {429, "Too Many Requests"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
}};

bool isTransientStatus(long status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

bool mentions(const char* text, std::string_view word) {
    return text != nullptr && std::string_view(text).find(word) != std::string_view::npos;
}

std::string detail(const char* errorText, CURLcode code) {
    // libcurl's text can quote a server's reply, so it is cleaned like one.
    std::string text = visibleText(
        (errorText != nullptr && *errorText != '\0') ? errorText : curl_easy_strerror(code), ' ');
    while (!text.empty() && (text.back() == '\n' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

AttemptFailure fatal(Failure kind, std::string message) {
    return {Result::failure(kind, std::move(message)), false, {}};
}

AttemptFailure transient(Failure kind, std::string message, std::string reason) {
    return {Result::failure(kind, std::move(message)), true, std::move(reason)};
}

// libcurl names the refused protocol in quotes: Protocol "file" not supported...
std::string quotedProtocol(const char* errorText) {
    const std::string_view text = errorText != nullptr ? errorText : "";
    const auto open = text.find('"');
    const auto close = open == std::string_view::npos ? open : text.find('"', open + 1);
    if (close == std::string_view::npos) {
        return "an";
    }
    return "a " + std::string(text.substr(open + 1, close - open - 1)) + "://";
}

AttemptFailure certificateRefused(const char* errorText, CURLcode code, const std::string& host) {
    std::string why;
    if (mentions(errorText, "subject name") || mentions(errorText, "host name")) {
        why = "it is not valid for the host name " + host;
    } else if (mentions(errorText, "issuer") || mentions(errorText, "self-signed") ||
               mentions(errorText, "self signed")) {
        why = "it was not issued by a trusted certificate authority";
    } else if (mentions(errorText, "expired")) {
        why = "it has expired";
    } else {
        why = detail(errorText, code);
    }
    return fatal(Failure::CertificateRefused, "The server's certificate was refused: " + why + ".");
}

}  // namespace

std::string describeDuration(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    if (count % 1000 == 0) {
        return std::to_string(count / 1000) + " s";
    }
    return std::to_string(count) + " ms";
}

AttemptFailure serverAnswered(long status, const std::string& reasonPhrase) {
    // The server's own phrase is quoted; a known one is the program's own words.
    std::string phrase = serverWords(reasonPhrase);
    if (phrase.empty()) {
        for (const auto& known : kStatusPhrases) {
            if (known.status == status) {
                phrase = known.phrase;
            }
        }
    }
    std::string answer = std::to_string(status) + (phrase.empty() ? "" : " " + phrase);
    AttemptFailure failure = fatal(Failure::ServerAnswered, "The server answered " + answer + ".");
    if (isTransientStatus(status)) {
        failure.transient = true;
        failure.retryReason = "The server answered " + answer;
    }
    return failure;
}

AttemptFailure classifyCurlFailure(CURLcode code, const char* errorText, const std::string& host,
                                   long osError) {
    const std::string where = host.empty() ? std::string("the server") : host;
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return fatal(Failure::BadAddress,
                         "The address is not valid: " + detail(errorText, code) + ".");
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Typed addresses are checked before connecting, so this is a redirect.
            return fatal(Failure::UnsupportedProtocol, "The server redirected the download to " +
                                                           quotedProtocol(errorText) +
                                                           " address, which is not allowed.");
        case CURLE_COULDNT_RESOLVE_HOST:
            return fatal(Failure::HostNotFound, "The host name " + where + " could not be found.");
        case CURLE_COULDNT_RESOLVE_PROXY:
            return fatal(Failure::HostNotFound, "The proxy server could not be found.");
        case CURLE_COULDNT_CONNECT:
            return fatal(Failure::ConnectionFailed,
                         "Could not connect to " + where + ": " +
                             (osError != 0 ? std::string(std::strerror(static_cast<int>(osError)))
                                           : detail(errorText, code)) +
                             ".");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return certificateRefused(errorText, code, where);
        case CURLE_SSL_CACERT_BADFILE:
            return fatal(Failure::CertificateRefused,
                         "The list of trusted certificates could not be read: " +
                             detail(errorText, code) + ".");
        case CURLE_SSL_CONNECT_ERROR:
            return fatal(Failure::ConnectionFailed,
                         "A secure connection to " + where +
                             " could not be set up: " + detail(errorText, code) + ".");
        case CURLE_TOO_MANY_REDIRECTS:
            return fatal(Failure::TooManyRedirects,
                         "The server redirected the download more than " +
                             std::to_string(kMaxRedirects) + " times.");
        case CURLE_LOGIN_DENIED:
            return fatal(Failure::ServerAnswered, "The server refused the user name or password.");
        case CURLE_REMOTE_ACCESS_DENIED:
            return fatal(Failure::ServerAnswered, "The server refused access to the file.");
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return fatal(Failure::ServerAnswered, "The server has no file at this address.");
        case CURLE_OUT_OF_MEMORY:
            // libcurl also says this of a header larger than it takes (100 KB).
            return fatal(Failure::Other, "The answer from " + where +
                                             " was too large to take in, or memory ran out.");
        case CURLE_FILE_COULDNT_READ_FILE:
            return fatal(Failure::Other,
                         "The file could not be read: " + detail(errorText, code) + ".");
        case CURLE_PARTIAL_FILE:
            return transient(
                Failure::BodyShort,
                "The connection to " + where + " closed before the whole file arrived.",
                "The file arrived incomplete");
        case CURLE_OPERATION_TIMEDOUT:
            return transient(Failure::Stalled, "The connection to " + where + " timed out.",
                             "The connection timed out");
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_QUIC_CONNECT_ERROR:
            return transient(
                Failure::ConnectionFailed,
                "The connection to " + where + " was lost: " + detail(errorText, code) + ".",
                "Connection lost");
        default:
            return fatal(Failure::Other, "The download failed: " + detail(errorText, code) + ".");
    }
}

}  // namespace download
