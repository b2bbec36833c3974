#include "typed_address.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsBlank(char c) {
    // The cast matters: isspace is undefined for a negative char, which a UTF-8 byte can be.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// "mailto:", "http:/": text that begins with a protocol, however malformed,
// rather than a host. A colon followed by a digit is a host's port.
bool StartsWithProtocol(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
        return false;
    }
    for (const char c : text.substr(0, colon)) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    // "localhost:8080" has a digit after the colon and counts as a host, while "mailto:" ends at
    // its colon and counts as a protocol.
    return colon + 1 >= text.size() ||
           std::isdigit(static_cast<unsigned char>(text[colon + 1])) == 0;
}

// A host name starts with a letter or digit, an IPv6 address with "[".
bool StartsLikeAHost(std::string_view text) {
    return !text.empty() &&
           (std::isalnum(static_cast<unsigned char>(text.front())) != 0 || text.front() == '[');
}

}  // namespace

TypedAddress ReadTypedAddress(std::string_view typed) {
    const std::string_view text = Trimmed(typed);
    if (text.find("://") != std::string_view::npos || StartsWithProtocol(text) ||
        !StartsLikeAHost(text)) {
        return {std::string(text), false};
    }
    return {"https://" + std::string(text), true};
}

std::string HttpsNote(const TypedAddress& address, const std::string& shownUrl,
                      bool answeredInPlainHttp) {
    if (!address.httpsAdded) {
        return {};
    }
    const std::string tried = "The address names no protocol, so it was tried as " + shownUrl;
    if (!answeredInPlainHttp) {
        return tried + ".";
    }
    constexpr std::string_view kSecure = "https://";
    const std::string plain =
        shownUrl.starts_with(kSecure) ? "http://" + shownUrl.substr(kSecure.size()) : shownUrl;
    return tried + "; to fetch it without encryption, type " + plain + ".";
}

std::string WithPasswordHidden(const std::string& typed) {
    const auto separator = typed.find("://");
    if (separator == std::string::npos) {
        return typed;
    }
    const std::size_t start = separator + 3;
    const std::size_t end = std::min(typed.find_first_of("/?#", start), typed.size());
    const auto at = typed.rfind('@', end == start ? start : end - 1);
    if (at == std::string::npos || at < start) {
        return typed;
    }
    const auto colon = typed.find(':', start);
    // A colon after the "@" is the host's port, and one right before it means an empty password;
    // neither leaves anything to hide.
    if (colon == std::string::npos || colon > at || colon + 1 == at) {
        return typed;
    }
    // As many dots whatever the password's length, which they must not tell.
    return typed.substr(0, colon + 1) + "\u2022\u2022\u2022\u2022\u2022\u2022" + typed.substr(at);
}
