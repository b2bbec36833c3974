#include "address.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "curl_global.h"
#include "text.h"

namespace download {

namespace {

constexpr std::array kTypableSchemes{"http", "https", "ftp", "ftps", "file"};

std::string urlPart(CURLU* handle, CURLUPart part, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK) {
        return {};
    }
    CurlString owned(raw);
    return owned.get();
}

// url parsed, or null when it is missing or malformed.
CurlUrl parsedUrl(const char* url, unsigned int flags = 0) {
    CurlUrl handle(curl_url());
    if (handle &&
        (url == nullptr || curl_url_set(handle.get(), CURLUPART_URL, url, flags) != CURLUE_OK)) {
        handle.reset();
    }
    return handle;
}

std::string schemeOf(std::string_view url) {
    const auto colon = url.find("://");
    return colon == std::string_view::npos ? std::string{} : asciiLowerCase(url.substr(0, colon));
}

// Splitting before decoding keeps "%2F" inside a segment, where the folder rules reject it.
std::string decodedLastSegment(const std::string& rawPath) {
    const auto slash = rawPath.rfind('/');
    const std::string segment = slash == std::string::npos ? rawPath : rawPath.substr(slash + 1);
    int length = 0;
    CurlString decoded(
        curl_easy_unescape(nullptr, segment.c_str(), static_cast<int>(segment.size()), &length));
    if (!decoded) {
        return {};
    }
    return std::string(decoded.get(), static_cast<std::size_t>(length));
}

// An FTP address may end in ";type=a", ";type=i" or ";type=d" to choose the
// transfer mode; that is not part of the file's name.
std::string withoutFtpType(std::string segment) {
    const auto at = segment.size() >= 7 ? segment.size() - 7 : std::string::npos;
    if (at != std::string::npos && asciiLowerCase(segment.substr(at, 6)) == ";type=") {
        segment.erase(at);
    }
    return segment;
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A host name in letters beyond ASCII goes out in its IDNA form ("xn--..."),
// as browsers send it. False when it has none.
bool useAsciiHost(CURLU* handle, const std::string& host) {
    if (isAscii(host)) {
        return true;
    }
    char* ascii = nullptr;
    if (idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_NONTRANSITIONAL) != IDN2_OK) {
        return false;
    }
    const bool set = curl_url_set(handle, CURLUPART_HOST, ascii, 0) == CURLUE_OK;
    idn2_free(ascii);
    return set;
}

// A user name or password with blanks in it is percent-encoded like the rest
// of the address; libcurl decodes it again when it logs in.
void encodeLogin(CURLU* handle) {
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
        const std::string decoded = urlPart(handle, part, CURLU_URLDECODE);
        if (!decoded.empty()) {
            curl_url_set(handle, part, decoded.c_str(), CURLU_URLENCODE);
        }
    }
}

// A typed address refused for reason, which names it without its login.
Ending badAddress(Interruption reason, std::string_view url, std::string host = {}) {
    return interrupted(reason, {.where = std::move(host), .address = redactCredentials(url)});
}

// Length of a leading "scheme:" in token, or 0.
std::size_t schemeLength(std::string_view token) {
    const auto colon = token.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(token[0])) == 0) {
        return 0;
    }
    for (const char c : token.substr(0, colon)) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return colon + 1;
}

// An address typed without "://" has no authority to trust, so every
// "name:secret@" in it is taken for credentials ("http:/u:pw@host",
// "http//u:pw@host"). A leading "scheme:" of the token stays.
std::string withoutLooseCredentials(std::string_view url) {
    std::string result(url);
    for (auto at = result.find('@'); at != std::string::npos; at = result.find('@', at + 1)) {
        const auto boundary = result.find_last_of("/\\", at);
        std::size_t start = boundary == std::string::npos ? 0 : boundary + 1;
        const std::string_view token(result.data() + start, at - start);
        if (token.find(':') == std::string_view::npos) {
            continue;
        }
        const std::size_t scheme = schemeLength(token);
        if (scheme > 0 && token.find(':', scheme) != std::string_view::npos) {
            start += scheme;
        }
        result.erase(start, at + 1 - start);
        at = start;
    }
    return result;
}

// Removing one login can join what was around it into something that looks
// like another ("x:/a:b@/c:d@host" becomes "x://host"), so the removal is
// repeated until nothing changes. Each round only shortens the text.
template <typename Remove>
std::string untilNothingChanges(std::string_view text, Remove remove) {
    std::string result = remove(text);
    for (std::string next = remove(result); next != result; next = remove(result)) {
        result = std::move(next);
    }
    return result;
}

std::string redactOnce(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) {
        return withoutLooseCredentials(url);
    }
    const std::size_t authorityStart = separator + 3;
    auto authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) {
        authorityEnd = url.size();
    }
    const auto authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    std::string redacted(url.substr(0, authorityStart));
    redacted += url.substr(authorityStart + at + 1);
    return redacted;
}

std::string withoutCredentialsOnce(std::string_view text) {
    std::string result(text);
    for (auto separator = result.find("://"); separator != std::string::npos;
         separator = result.find("://", separator + 3)) {
        const std::size_t start = separator + 3;
        auto end = result.find_first_of("/?# \t\"'<>", start);
        if (end == std::string::npos) {
            end = result.size();
        }
        const auto at = result.rfind('@', end == start ? start : end - 1);
        if (at != std::string::npos && at >= start) {
            result.erase(start, at + 1 - start);
        }
    }
    return result;
}

}  // namespace

std::string redactCredentials(std::string_view url) {
    return untilNothingChanges(url, redactOnce);
}

std::string withoutCredentials(std::string_view text) {
    return untilNothingChanges(text, withoutCredentialsOnce);
}

std::string lastSegmentOf(const char* url) {
    const CurlUrl handle = parsedUrl(url);
    return handle ? decodedLastSegment(urlPart(handle.get(), CURLUPART_PATH)) : std::string();
}

namespace {

bool sameServer(CURLU* one, CURLU* other) {
    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        if (asciiLowerCase(urlPart(one, part, CURLU_DEFAULT_PORT)) !=
            asciiLowerCase(urlPart(other, part, CURLU_DEFAULT_PORT))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isHttpScheme(std::string_view scheme) {
    const std::string lower = asciiLowerCase(scheme);
    return lower == "http" || lower == "https";
}

bool sameServer(const std::string& one, const std::string& other) {
    const CurlUrl first = parsedUrl(one.c_str());
    const CurlUrl second = parsedUrl(other.c_str());
    return first && second && sameServer(first.get(), second.get());
}

std::string withLogin(std::string_view url, const Login& login) {
    const CurlUrl handle = parsedUrl(std::string(url).c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (!handle) {
        return std::string(url);
    }
    curl_url_set(handle.get(), CURLUPART_USER, login.user.c_str(), CURLU_URLENCODE);
    curl_url_set(handle.get(), CURLUPART_PASSWORD,
                 login.password.empty() ? nullptr : login.password.c_str(), CURLU_URLENCODE);
    const std::string joined = urlPart(handle.get(), CURLUPART_URL);
    return joined.empty() ? std::string(url) : joined;
}

std::string withLoginAlong(const std::string& from, const std::string& to) {
    const CurlUrl source = parsedUrl(from.c_str());
    const CurlUrl target = parsedUrl(to.c_str());
    if (!source || !target || !sameServer(source.get(), target.get())) {
        return to;
    }
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
        const std::string value = urlPart(source.get(), part);
        curl_url_set(target.get(), part, value.empty() ? nullptr : value.c_str(), 0);
    }
    const std::string joined = urlPart(target.get(), CURLUPART_URL);
    return joined.empty() ? to : joined;
}

std::string hostOf(const char* url) {
    const CurlUrl handle = parsedUrl(url, CURLU_NON_SUPPORT_SCHEME);
    return handle ? urlPart(handle.get(), CURLUPART_HOST) : std::string();
}

std::string serverOf(const std::string& url) {
    const CurlUrl handle = parsedUrl(url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (!handle) {
        return {};
    }
    const std::string port = urlPart(handle.get(), CURLUPART_PORT);
    return urlPart(handle.get(), CURLUPART_HOST) + (port.empty() ? "" : ":" + port);
}

ParsedAddress parseAddress(std::string_view url) {
    ParsedAddress parsed;
    if (url.empty()) {
        parsed.failure = interrupted(Interruption::AddressEmpty);
        return parsed;
    }
    if (url.find('\0') != std::string_view::npos) {
        parsed.failure = badAddress(Interruption::AddressHasNul, url);
        return parsed;
    }
    // The text is taken exactly as typed, so blanks around it are told, not dropped.
    if (std::isspace(static_cast<unsigned char>(url.front())) != 0 ||
        std::isspace(static_cast<unsigned char>(url.back())) != 0) {
        parsed.failure = interrupted(Interruption::AddressHasBlanks);
        return parsed;
    }
    const std::string scheme = schemeOf(url);
    if (scheme.empty()) {
        parsed.failure = badAddress(Interruption::AddressWithoutProtocol, url);
        return parsed;
    }
    if (std::find(kTypableSchemes.begin(), kTypableSchemes.end(), scheme) ==
        kTypableSchemes.end()) {
        parsed.failure = interrupted(Interruption::ProtocolNotTypable, {.detail = scheme});
        return parsed;
    }
    // As browsers do, spaces and other bytes that cannot stand in an address
    // as they are (letters beyond ASCII) are percent-encoded on the way out.
    const CurlUrl handle = parsedUrl(std::string(url).c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (!handle) {
        parsed.failure = badAddress(Interruption::AddressInvalid, url);
        return parsed;
    }
    // A fragment ("#part") is for the page, never sent; libcurl would keep
    // it unencoded, blanks and all.
    curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
    encodeLogin(handle.get());
    const std::string host = urlPart(handle.get(), CURLUPART_HOST);
    if (!useAsciiHost(handle.get(), host)) {
        parsed.failure = badAddress(Interruption::HostNameUnusable, url, host);
        return parsed;
    }
    parsed.address.url = urlPart(handle.get(), CURLUPART_URL);
    parsed.address.hasLogin = !urlPart(handle.get(), CURLUPART_USER).empty();
    parsed.address.scheme = scheme;
    parsed.address.host = host;
    std::string path = urlPart(handle.get(), CURLUPART_PATH);
    if (scheme == "ftp" || scheme == "ftps") {
        path = withoutFtpType(std::move(path));
    }
    parsed.address.lastSegment = decodedLastSegment(path);
    return parsed;
}

}  // namespace download
