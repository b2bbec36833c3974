/*
 * Turns bytes of unknown quality into text fit to show, and formats sizes for messages. Cleaning
 * runs in one direction: bytes are decoded into code points, with U+FFFD standing in for whatever
 * is malformed, then filtered and encoded again, so the result is valid UTF-8 whatever came in.
 * The shortening of server text builds on that cleaned result and counts code points, not bytes.
 * The functions share no state; those that return a view point into the caller's text, which must
 * outlive it.
 */
#include "text.h"

#include <charconv>
#include <iterator>
#include <optional>

namespace download {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Counted in code points, so the kept text can reach 400 bytes; the quotes and the "..." come on
// top.
constexpr std::size_t kMaxServerCharacters = 100;

// The code point starting at text[at] and its length, or nothing when the
// bytes there are not a valid, shortest-form UTF-8 sequence.
struct Decoded {
    char32_t code;
    std::size_t length;
};

// Requires at < text.size(), which forEachCharacter's loop condition ensures. The lead byte gives
// the length and the top bits, and each following byte adds six more: E2 82 AC starts as 0x2,
// becomes 0x82, then 0x20AC, the euro sign.
std::optional<Decoded> decodeAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return Decoded{lead, 1};
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // Must come before the loop, which reads up to text[at + length - 1]; a sequence cut off by
    // the end of the text counts as invalid.
    if (at + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms decode to less than their length's minimum: C0 80 gives 0, below 0x80.
    // Surrogates and values past U+10FFFF are not characters either.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::nullopt;
    }
    return Decoded{code, length};
}

// Calls visit(code) for every character of bytes, invalid sequences as U+FFFD.
template <typename Visit>
void forEachCharacter(std::string_view bytes, Visit visit) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto decoded = decodeAt(bytes, at);
        if (decoded) {
            visit(decoded->code);
            at += decoded->length;
        } else {
            visit(kReplacement);
            // Steps over one byte only, so that a valid character right behind a broken sequence
            // is not lost: E2 82 41 gives U+FFFD twice and then "A".
            ++at;
        }
    }
}

bool isFormattingCharacter(char32_t c) {
    return c == 0x00AD ||                   // soft hyphen
           c == 0x061C ||                   // Arabic letter mark
           c == 0x180E ||                   // Mongolian vowel separator
           (c >= 0x200B && c <= 0x200F) ||  // zero-width characters, LRM, RLM
           (c >= 0x202A && c <= 0x202E) ||  // embeddings and overrides
           (c >= 0x2060 && c <= 0x206F) ||  // word joiner, isolates, deprecated controls
           c == 0xFEFF ||                   // byte order mark
           (c >= 0xFFF9 && c <= 0xFFFB);    // interlinear annotation
}

bool isControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string visibleText(std::string_view bytes, char controlReplacement) {
    std::string out;
    // Only a first guess: an invalid byte grows to the three bytes of U+FFFD, and out then grows
    // by itself.
    out.reserve(bytes.size());
    forEachCharacter(bytes, [&](char32_t code) {
        if (isControlCharacter(code)) {
            if (controlReplacement != '\0') {
                out += controlReplacement;
            }
        } else if (!isFormattingCharacter(code)) {
            appendUtf8(out, code);
        }
    });
    return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::string serverWords(std::string_view text) {
    std::string kept;
    std::size_t characters = 0;
    bool cut = false;
    forEachCharacter(visibleText(text, '\0'), [&](char32_t code) {
        // Only a 101st character sets cut, so a text of exactly 100 gets no "...".
        if (characters == kMaxServerCharacters) {
            cut = true;
            return;
        }
        appendUtf8(kept, code);
        ++characters;
    });
    const auto first = kept.find_first_not_of(' ');
    // Nothing but spaces gives an empty string without quotes, which serverAnswered takes as no
    // phrase at all.
    if (first == std::string::npos) {
        return {};
    }
    kept.erase(0, first);
    kept.erase(kept.find_last_not_of(' ') + 1);
    return "\"" + kept + (cut ? "..." : "") + "\"";
}

std::string describeSize(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // The unit bound keeps the index inside kUnits; even the largest 64-bit count comes to about
    // 16 EiB.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    // to_chars, unlike printf, writes the point whatever the process's locale.
    char number[32];
    const auto written =
        std::to_chars(std::begin(number), std::end(number), value, std::chars_format::fixed, 1);
    // to_chars writes no terminating null, so the end of the number comes from written.ptr.
    return std::string(number, written.ptr) + " " + kUnits[unit];
}

std::string asciiLowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The reverse of decodeAt: U+00E9 becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29). The value is not
// checked, so a surrogate passed in would come out as invalid UTF-8.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    // A last character is sure to exist, since a first one was found. For " ab\r\n" first is 1 and
    // last is 2, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace download
