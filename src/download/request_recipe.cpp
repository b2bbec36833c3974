// What each request of a download carries, by who it goes to: one table,
// every option in the columns of the audiences it may reach.
#include "request_recipe.h"

#include <vector>

#include "transfer_failures.h"

namespace download {

namespace {

constexpr const char* kTypableProtocols = "http,https,ftp,ftps,file";
constexpr const char* kRedirectProtocols = "http,https,ftp,ftps";
constexpr const char* kWebProtocols = "http,https";
constexpr const char* kUserAgent = "Veltrane/1.0";
// The login schemes that need nothing but a user name and password.
constexpr unsigned long kAnswerableSchemes = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;
constexpr long kReceiveBufferBytes = 512 * 1024;
// Many connections are opened where each one is slow, so a smaller buffer
// than the first connection's keeps eight of them light.
constexpr long kSmallBufferBytes = 128 * 1024;

// Everything at hand when a request is made; which of it the request
// carries is for its audience's column to say.
struct Facts {
    Audience audience;
    const std::string& url;
    AskedBytes bytes;
    const std::string& validator;  // empty: none
    Company company;
    ReachGuard* guard;  // none: it may connect wherever its address leads
    const Address& typed;
    const Options& options;
    CURLSH* cookies;
};

// A request while its ingredients go in: its handle, and the header lines
// they want sent.
struct Making {
    CURL* easy;
    std::vector<std::string> headerLines;
};

// As a Range header writes it: the first byte and the last, none for the
// rest of the file.
std::string rangeText(AskedBytes bytes) {
    return std::to_string(bytes.from) + "-" + (bytes.end ? std::to_string(*bytes.end - 1) : "");
}

long receiveBufferBytes(Audience audience, Company company) {
    switch (audience) {
        case Audience::First:
            break;
        case Audience::FirstServer:
            // The first one beside the first, or one that carries the rest
            // alone, may carry much of the file over a fast link, where a
            // small buffer slows it.
            return company.running > (company.firstRunning ? 1 : 0) ? kSmallBufferBytes
                                                                    : kReceiveBufferBytes;
        case Audience::Mirror:
            return company.running > 0 ? kSmallBufferBytes : kReceiveBufferBytes;
    }
    return kReceiveBufferBytes;
}

void theAddress(Making& request, const Facts& facts) {
    curl_easy_setopt(request.easy, CURLOPT_URL, facts.url.c_str());
}

void typableProtocols(Making& request, const Facts&) {
    curl_easy_setopt(request.easy, CURLOPT_PROTOCOLS_STR, kTypableProtocols);
}

// A copy a server named is asked over the web alone.
void webProtocols(Making& request, const Facts&) {
    curl_easy_setopt(request.easy, CURLOPT_PROTOCOLS_STR, kWebProtocols);
}

// Only the first request goes where redirects lead: after its answer a
// redirect would mean another file, perhaps another version, and a mirror is
// asked at the very address that was vetted.
void followedRedirects(Making& request, const Facts&) {
    curl_easy_setopt(request.easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(request.easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(request.easy, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);
}

// The login itself stands in the address (a login the person gave is put
// there too), so it goes only where the address does.
void loginSchemes(Making& request, const Facts& facts) {
    if (!facts.typed.hasLogin) {
        return;
    }
    // The scheme the server asks for, among those that need nothing but
    // the user name and password.
    curl_easy_setopt(request.easy, CURLOPT_HTTPAUTH, kAnswerableSchemes);
    // The login is for the host it was typed with, never for one a redirect leads to.
    curl_easy_setopt(request.easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
}

// For the proxy alone; whatever it forwards to never sees it.
void proxyLogin(Making& request, const Facts& facts) {
    const auto& login = facts.options.proxyLogin;
    if (!login) {
        return;
    }
    curl_easy_setopt(request.easy, CURLOPT_PROXYAUTH, kAnswerableSchemes);
    curl_easy_setopt(request.easy, CURLOPT_PROXYUSERNAME, login->user.c_str());
    curl_easy_setopt(request.easy, CURLOPT_PROXYPASSWORD, login->password.c_str());
}

// Cookies live in memory for this one download: set along a redirect
// chain, they go back only to where they belong, and nothing is written.
void sessionCookies(Making& request, const Facts& facts) {
    curl_easy_setopt(request.easy, CURLOPT_SHARE, facts.cookies);
    curl_easy_setopt(request.easy, CURLOPT_COOKIEFILE, "");
}

// A mirror's version cannot be named as the first server's is (its ETag is
// its own): its answer proves its length and range, and the checksum of the
// whole file proves its bytes.
void ifRange(Making& request, const Facts& facts) {
    if (!facts.validator.empty()) {
        request.headerLines.push_back("If-Range: " + facts.validator);
    }
}

void range(Making& request, const Facts& facts) {
    if (facts.bytes.from > 0 || facts.bytes.end) {
        // libcurl copies strings.
        curl_easy_setopt(request.easy, CURLOPT_RANGE, rangeText(facts.bytes).c_str());
    }
}

void receiveBuffer(Making& request, const Facts& facts) {
    curl_easy_setopt(request.easy, CURLOPT_BUFFERSIZE,
                     receiveBufferBytes(facts.audience, facts.company));
}

void patience(Making& request, const Facts& facts) {
    curl_easy_setopt(request.easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(facts.options.connectTimeout.count()));
}

void quietEnds(Making& request, const Facts&) {
    curl_easy_setopt(request.easy, CURLOPT_NOSIGNAL, 1L);
    // A cancel or a time-out during a name lookup must not wait for the
    // resolver thread to finish its lookup; it is left to end on its own.
    curl_easy_setopt(request.easy, CURLOPT_QUICK_EXIT, 1L);
}

void userAgent(Making& request, const Facts&) {
    curl_easy_setopt(request.easy, CURLOPT_USERAGENT, kUserAgent);
}

void trustedCertificates(Making& request, const Facts& facts) {
    if (!facts.options.caFile.empty()) {
        curl_easy_setopt(request.easy, CURLOPT_CAINFO, facts.options.caFile.c_str());
    }
}

// Where a server chose the address, it is connected to only where that
// server could reach; see ReachGuard.
void heldToReach(Making& request, const Facts& facts) {
    if (facts.guard != nullptr) {
        facts.guard->guard(request.easy);
    }
}

// One thing a request may carry, and the audiences it goes to.
struct Ingredient {
    void (*add)(Making&, const Facts&);
    bool first;
    bool firstServer;
    bool mirror;

    bool goesTo(Audience audience) const {
        switch (audience) {
            case Audience::First:
                return first;
            case Audience::FirstServer:
                return firstServer;
            case Audience::Mirror:
                return mirror;
        }
        return false;
    }
};

// Every option any request sets, once, in the columns of the audiences it
// goes to; one in no column is libcurl's default. A mirror is another host:
// it gets nothing of the first server's.
// clang-format off
constexpr Ingredient kRecipe[] = {
    // what                   first  first server  mirror
    {&theAddress,             true,  true,         true},
    {&typableProtocols,       true,  true,         false},
    {&webProtocols,           false, false,        true},
    {&followedRedirects,      true,  false,        false},
    {&loginSchemes,           true,  true,         false},
    {&proxyLogin,             true,  true,         true},
    {&sessionCookies,         true,  true,         false},
    {&ifRange,                true,  true,         false},
    {&range,                  true,  true,         true},
    {&receiveBuffer,          true,  true,         true},
    {&patience,               true,  true,         true},
    {&quietEnds,              true,  true,         true},
    {&userAgent,              true,  true,         true},
    {&trustedCertificates,    true,  true,         true},
    {&heldToReach,            true,  true,         true},
};
// clang-format on

// Sets the header lines on request once they are all known: the list goes
// with the request. False when libcurl has no memory left.
bool sendLines(Request& request, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        curl_slist* appended = curl_slist_append(request.headers.get(), line.c_str());
        if (appended == nullptr) {
            return false;
        }
        if (!request.headers) {
            request.headers.reset(appended);
        }
    }
    if (request.headers) {
        curl_easy_setopt(request.easy.get(), CURLOPT_HTTPHEADER, request.headers.get());
    }
    return true;
}

Request made(const Facts& facts) {
    Request request{CurlEasy(curl_easy_init()), {}};
    if (!request) {
        return request;
    }
    Making making{request.easy.get(), {}};
    for (const Ingredient& ingredient : kRecipe) {
        if (ingredient.goesTo(facts.audience)) {
            ingredient.add(making, facts);
        }
    }
    if (!sendLines(request, making.headerLines)) {
        return {};
    }
    return request;
}

}  // namespace

Request RequestRecipe::first(AskedBytes bytes, const std::string& validator) const {
    return made({Audience::First, address_.url, bytes, validator, Company{}, copyGuard_, address_,
                 options_, cookies_});
}

Request RequestRecipe::fromFirstServer(const std::string& at, const std::string& validator,
                                       AskedBytes bytes, Company company) const {
    return made({Audience::FirstServer, at, bytes, validator, company, copyGuard_, address_,
                 options_, cookies_});
}

Request RequestRecipe::fromMirror(const std::string& address, ReachGuard& guard, AskedBytes bytes,
                                  Company company) const {
    static const std::string kNoValidator;
    return made({Audience::Mirror, address, bytes, kNoValidator, company, &guard, address_,
                 options_, cookies_});
}

std::string RequestRecipe::provenAddress(CURL* first) const {
    long redirects = 0;
    curl_easy_getinfo(first, CURLINFO_REDIRECT_COUNT, &redirects);
    char* url = nullptr;
    curl_easy_getinfo(first, CURLINFO_EFFECTIVE_URL, &url);
    return redirects > 0 && url != nullptr ? withLoginAlong(address_.url, url) : address_.url;
}

}  // namespace download
