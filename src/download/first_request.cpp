#include "first_request.h"

#include "content_disposition.h"
#include "failures.h"

namespace download {

namespace {

constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr const char* kTypableProtocols = "http,https,ftp,ftps,file";
constexpr const char* kRedirectProtocols = "http,https,ftp,ftps";
constexpr const char* kUserAgent = "Veltrane/1.0";
// The login schemes that need nothing but a user name and password.
constexpr unsigned long kAnswerableSchemes = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;

}  // namespace

CurlEasy newFirstRequest(const Address& address, const Options& options, CURLSH* cookies,
                         const FirstRange& range) {
    CurlEasy request(curl_easy_init());
    CURL* easy = request.get();
    if (easy == nullptr) {
        return request;
    }
    curl_easy_setopt(easy, CURLOPT_URL, address.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kTypableProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A cancel or a time-out during a name lookup must not wait for the
    // resolver thread to finish its lookup; it is left to end on its own.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    // Cookies live in memory for this one download: set along a redirect
    // chain, they go back only to where they belong, and nothing is written.
    curl_easy_setopt(easy, CURLOPT_SHARE, cookies);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    if (address.hasLogin) {
        // The scheme the server asks for, among those that need nothing but
        // the user name and password.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, kAnswerableSchemes);
        // The login is for the host it was typed with, never for one a redirect leads to.
        curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }
    if (options.proxyLogin) {
        // For the proxy alone; whatever it forwards to never sees it.
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, kAnswerableSchemes);
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, options.proxyLogin->user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, options.proxyLogin->password.c_str());
    }
    if (!options.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    }
    if (range.from > 0 || range.end != 0) {
        const std::string asked = std::to_string(range.from) + "-" +
                                  (range.end != 0 ? std::to_string(range.end - 1) : "");
        curl_easy_setopt(easy, CURLOPT_RANGE, asked.c_str());  // libcurl copies strings
    }
    if (range.headers != nullptr) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, range.headers);
    }
    return request;
}

ResponseNames responseNames(CURL* easy) {
    ResponseNames names;
    const std::string disposition = responseHeader(easy, "Content-Disposition");
    if (!disposition.empty()) {
        names.disposition = dispositionFileName(disposition);
    }
    char* effectiveUrl = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    names.finalSegment = lastSegmentOf(effectiveUrl);
    names.finalAddress = effectiveUrl != nullptr ? effectiveUrl : "";
    names.contentType = responseHeader(easy, "Content-Type");
    names.server = serverReach(easy);
    return names;
}

}  // namespace download
