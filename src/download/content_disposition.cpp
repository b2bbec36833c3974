/*
 * Extracts a file name from a Content-Disposition header value. Whatever stands before the first
 * semicolon is skipped, then parameters are read one by one, the helpers sharing a position passed
 * by reference so that each resumes where the last one stopped. A filename* value that decodes to
 * a non-empty name wins over a plain filename, whichever comes first; with no non-empty name the
 * result is nullopt.
 */
#include "content_disposition.h"

#include <strings.h>

#include <cctype>

#include "text.h"

namespace download {

namespace {

struct Parameter {
    std::string name;  // lower case
    std::string value;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

void skipBlanks(std::string_view text, std::size_t& at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
}

// A quoted-string from its opening quote; backslash escapes the next character.
std::string readQuoted(std::string_view text, std::size_t& at) {
    std::string value;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) {
            ++at;
        }
        value += text[at];
    }
    // Without a closing quote this leaves the position one past the text's size, so callers may
    // compare it or hand it to find, which then returns npos, but must not index with it.
    ++at;  // the closing quote, if any
    return value;
}

std::string readToken(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && text[at] != ';') {
        ++at;
    }
    std::string_view token = text.substr(start, at - start);
    while (!token.empty() && isBlank(token.back())) {
        token.remove_suffix(1);
    }
    return std::string(token);
}

std::optional<Parameter> readParameter(std::string_view text, std::size_t& at) {
    skipBlanks(text, at);
    Parameter parameter;
    while (at < text.size() && text[at] != '=' && text[at] != ';') {
        if (!isBlank(text[at])) {
            parameter.name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
        }
        ++at;
    }
    // A parameter without '=' leaves the position on its ';' or at the end, so the caller's next
    // search starts the following parameter.
    if (at >= text.size() || text[at] != '=') {
        return std::nullopt;
    }
    ++at;
    skipBlanks(text, at);
    parameter.value =
        at < text.size() && text[at] == '"' ? readQuoted(text, at) : readToken(text, at);
    return parameter;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percentDecoded(std::string_view text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Both digits must lie inside the text, so a '%' cut short or followed by other characters
        // stays as it is: "%e9" becomes 14 * 16 + 9 = 233, "%zz" is kept.
        if (text[at] == '%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 &&
            hexValue(text[at + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
            at += 2;
        } else {
            bytes += text[at];
        }
    }
    return bytes;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        appendUtf8(text, byte);  // Latin-1's bytes are its code points
    }
    return text;
}

// charset'language'percent-encoded; only the two charsets RFC 8187 asks for.
std::optional<std::string> extendedValue(std::string_view value) {
    const auto first = value.find('\'');
    // A missing first quote is passed on as npos, since npos + 1 would wrap to 0 and search from
    // the start.
    const auto second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string charset(value.substr(0, first));
    const std::string bytes = percentDecoded(value.substr(second + 1));
    if (strcasecmp(charset.c_str(), "UTF-8") == 0) {
        return bytes;
    }
    if (strcasecmp(charset.c_str(), "ISO-8859-1") == 0) {
        return latin1ToUtf8(bytes);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> dispositionFileName(std::string_view header) {
    std::optional<std::string> plain;
    std::optional<std::string> extended;
    std::size_t at = header.find(';');
    while (at != std::string_view::npos && at < header.size()) {
        ++at;  // past the ';'
        const auto parameter = readParameter(header, at);
        // A value that extendedValue rejects leaves extended unset, so a later filename* is still
        // tried; after one decodes, further ones are ignored.
        if (parameter && parameter->name == "filename*" && !extended) {
            extended = extendedValue(parameter->value);
        } else if (parameter && parameter->name == "filename" && !plain) {
            plain = parameter->value;
        }
        // Searching from behind the value keeps a quoted semicolon from splitting it:
        // filename="a;b" yields a;b.
        at = header.find(';', at);
    }
    if (extended && !extended->empty()) {
        return extended;
    }
    if (plain && !plain->empty()) {
        return plain;
    }
    return std::nullopt;
}

}  // namespace download
