#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A property every input must keep; a broken one stops the fuzzer with the
// input that broke it.
#define REQUIRE(condition)                                                                        \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

namespace fuzzcheck {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Every character of text, decoded by a strict UTF-8 reader of its own (so
// that it checks the program's reader rather than repeating it); false when
// text is not valid UTF-8.
template <typename Visit>
bool eachCharacter(std::string_view text, Visit visit) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        visit(code);
        at += length;
    }
    return true;
}

// Shown as it is: valid UTF-8 with no control character and nothing that
// reorders or hides text around it.
inline bool isPlainVisibleText(std::string_view text) {
    bool plain = true;
    const bool valid = eachCharacter(text, [&](char32_t c) {
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
                          c == 0x200E || c == 0x200F || c == 0x061C;
        const bool invisible = (c >= 0x200B && c <= 0x200D) || c == 0xFEFF || c == 0x2060;
        plain = plain && !control && !bidi && !invisible;
    });
    return valid && plain;
}

inline std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    eachCharacter(text, [&](char32_t) { ++count; });
    return count;
}

}  // namespace fuzzcheck
