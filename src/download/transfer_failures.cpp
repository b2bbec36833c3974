// What libcurl's codes and a server's answers mean as endings.
#include "transfer_failures.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "text.h"

namespace download {

namespace {

// One row of the table that serverAnswered searches when the server's own phrase comes out empty.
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

// Separates ServerBusy from ServerRefused in serverAnswered. Not every 5xx counts: 501 and 505 say
// that the server lacks something, which waiting does not change.
bool isTransientStatus(long status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

// Enough for any realm a server means a person to read.
constexpr std::size_t kLongestRealmBytes = 200;

// A null text mentions nothing, so callers can pass libcurl's error text unchecked. The search is
// case-sensitive and depends on the library's exact wording.
bool mentions(const char* text, std::string_view word) {
    return text != nullptr && std::string_view(text).find(word) != std::string_view::npos;
}

// OpenSSL's "OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version
// number" says in its last part what a person can read.
std::string_view withoutLibraryCodes(std::string_view text) {
    // Other messages are returned whole, as a colon in them may be ordinary punctuation.
    if (!text.starts_with("OpenSSL/") && text.find("error:") == std::string_view::npos) {
        return text;
    }
    // In the example above the last colon is the one before "wrong", which leaves "wrong version
    // number". The result is a view into the text passed in.
    const auto last = text.rfind(':');
    if (last != std::string_view::npos) {
        text.remove_prefix(last + 1);
    }
    while (text.starts_with(' ')) {
        text.remove_prefix(1);
    }
    return text;
}

// Falls back to libcurl's general description of the code when the error text is null or empty.
// The library codes are cut off first, then control characters become spaces, so that words on
// either side of one stay apart.
std::string detail(const char* errorText, CURLcode code) {
    // libcurl's text can quote a server's reply, so it is cleaned like one.
    std::string text = visibleText(withoutLibraryCodes((errorText != nullptr && *errorText != '\0')
                                                           ? errorText
                                                           : curl_easy_strerror(code)),
                                   ' ');
    while (!text.empty() && (text.back() == '\n' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

// libcurl names the refused protocol in quotes: Protocol "file" not supported...
std::string quotedProtocol(const char* errorText) {
    const std::string_view text = errorText != nullptr ? errorText : "";
    const auto open = text.find('"');
    // When no opening quote is found, close becomes npos as well, so the one check below covers
    // both a missing and an unpaired quote.
    const auto close = open == std::string_view::npos ? open : text.find('"', open + 1);
    if (close == std::string_view::npos) {
        return "an";
    }
    return "a " + std::string(text.substr(open + 1, close - open - 1)) + "://";
}

// Finds the reason by searching libcurl's wording, since several causes share one code. The first
// match wins, and a text that matches none of the known words is passed on through detail. The
// host appears only in the name mismatch.
std::string whyCertificateRefused(const char* errorText, CURLcode code, const std::string& host) {
    if (mentions(errorText, "subject name") || mentions(errorText, "host name")) {
        return "it is not valid for the host name " + host;
    }
    if (mentions(errorText, "issuer") || mentions(errorText, "self-signed") ||
        mentions(errorText, "self signed")) {
        return "it was not issued by a trusted certificate authority";
    }
    if (mentions(errorText, "expired")) {
        return "it has expired";
    }
    return detail(errorText, code);
}

}  // namespace

Ending serverAnswered(long status, const std::string& reasonPhrase) {
    // The server's own phrase is quoted; a known one is the program's own words.
    std::string phrase = serverWords(reasonPhrase);
    // A 404 without a phrase becomes "404 Not Found", while one sent with the phrase "Nope" stays
    // 404 "Nope", in quotes. A status that is not in the table is shown as the bare number.
    if (phrase.empty()) {
        for (const auto& known : kStatusPhrases) {
            if (known.status == status) {
                phrase = known.phrase;
            }
        }
    }
    const std::string answer = std::to_string(status) + (phrase.empty() ? "" : " " + phrase);
    return interrupted(
        isTransientStatus(status) ? Interruption::ServerBusy : Interruption::ServerRefused,
        {.detail = answer});
}

// Takes asked by value because the realm is rewritten here before the whole of it moves into the
// ending.
Ending loginFailure(LoginAsked asked, bool given) {
    // The realm is the server's text: shown, never obeyed.
    asked.realm = std::string(utf8Prefix(visibleText(asked.realm, ' '), kLongestRealmBytes));
    // given tells a login that was turned down from one that was never supplied, for the proxy and
    // for the server alike.
    const Interruption reason =
        asked.proxy ? (given ? Interruption::ProxyLoginRefused : Interruption::ProxyLoginNeeded)
                    : (given ? Interruption::LoginRefused : Interruption::LoginNeeded);
    // A copy, because the ending names the server in where and also carries it inside asked.
    std::string server = asked.server;
    return interrupted(reason, {.where = std::move(server)}).withLoginAsked(std::move(asked));
}

// Maps libcurl's code to an ending that names the host and a detail. errorText may be null, as
// when Attempt::finish reports a short body. osError matters only for a failed connection, where 0
// means that no system error is known.
Ending classifyCurlFailure(CURLcode code, const char* errorText, const std::string& host,
                           long osError) {
    // An empty what selects the cleaned libcurl text, so a case passes its own words only where it
    // has better ones.
    const auto because = [&](Interruption reason, std::string what = {}) {
        return interrupted(
            reason, {.where = host, .detail = what.empty() ? detail(errorText, code) : what});
    };
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return because(Interruption::BadAddress);
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Typed addresses are checked before connecting, so this is a redirect.
            return because(Interruption::RedirectNotAllowed, quotedProtocol(errorText));
        case CURLE_COULDNT_RESOLVE_HOST:
            return because(Interruption::HostNotFound);
        case CURLE_COULDNT_RESOLVE_PROXY:
            return because(Interruption::ProxyNotFound);
        case CURLE_COULDNT_CONNECT:
            // The system's words, such as "Connection refused", say more than libcurl's text. With
            // osError at 0 the empty string lets because fall back to detail.
            return because(Interruption::CouldNotConnect,
                           osError != 0 ? std::strerror(static_cast<int>(osError)) : "");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            // All these codes end as one reason; the error text, not the code, decides which
            // explanation is given.
            return because(
                Interruption::CertificateRefused,
                whyCertificateRefused(errorText, code, host.empty() ? "the server" : host));
        case CURLE_SSL_CACERT_BADFILE:
            return because(Interruption::CertificatesUnreadable);
        case CURLE_SSL_CONNECT_ERROR:
            // OpenSSL's words for a first answer that is not TLS at all.
            if (mentions(errorText, "wrong version number") ||
                mentions(errorText, "packet length too long")) {
                return because(Interruption::PlainHttpAnswer);
            }
            return because(Interruption::SecureConnectionFailed);
        case CURLE_TOO_MANY_REDIRECTS:
            // The detail is the limit itself, the same constant that firstRequest sets as
            // CURLOPT_MAXREDIRS, so the message and the behaviour agree.
            return because(Interruption::TooManyRedirects, std::to_string(kMaxRedirects));
        case CURLE_LOGIN_DENIED:
            return because(Interruption::LoginRefused);
        case CURLE_REMOTE_ACCESS_DENIED:
            return because(Interruption::AccessRefused);
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return because(Interruption::NoSuchFile);
        case CURLE_OUT_OF_MEMORY:
            return because(Interruption::AnswerTooLarge);
        case CURLE_FILE_COULDNT_READ_FILE:
            return because(Interruption::FileUnreadable);
        // Comes from libcurl, and also from Attempt::finish when the transfers ended without an
        // error but the file is not whole.
        case CURLE_PARTIAL_FILE:
            return because(Interruption::BodyShort);
        case CURLE_OPERATION_TIMEDOUT:
            return because(Interruption::TimedOut);
        // Failures of the connection or its protocol layer share one reason; the detail still
        // tells them apart.
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_QUIC_CONNECT_ERROR:
            return because(Interruption::ConnectionLost);
        // Codes without a case of their own still carry the host and libcurl's description.
        default:
            return because(Interruption::Other);
    }
}

}  // namespace download
