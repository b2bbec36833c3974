/*
 * Turns text from HTTP responses into checked values and works out how long to wait before another
 * try. Both range parsers pass their numbers through parseServerNumber, so its upper limit holds
 * for whatever they return, and malformed text gives nothing rather than a partial result. The
 * functions share no state and can be called in any order.
 */
#include "header_values.h"

#include <charconv>

namespace download {

std::optional<std::uint64_t> parseServerNumber(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no blanks and takes no sign, and stop short of end means trailing text, so
    // " 5", "+5" and "5x" are all refused.
    if (error != std::errc{} || stop != end || text.empty() || value > kMaxServerNumber) {
        return std::nullopt;
    }
    return value;
}

std::string_view reasonPhraseOf(std::string_view statusLine) {
    const auto codeStart = statusLine.find(' ');
    if (codeStart == std::string_view::npos) {
        return {};
    }
    const auto phraseStart = statusLine.find(' ', codeStart + 1);
    if (phraseStart == std::string_view::npos) {
        return {};
    }
    std::string_view phrase = statusLine.substr(phraseStart + 1);
    while (!phrase.empty() && (phrase.back() == '\r' || phrase.back() == '\n')) {
        phrase.remove_suffix(1);
    }
    // Still a view into statusLine, so it is valid only as long as the caller's buffer.
    return phrase;
}

std::optional<ContentRange> parseContentRange(std::string_view text) {
    constexpr std::string_view kUnit = "bytes ";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    const auto dash = text.find('-');
    const auto slash = text.find('/');
    // The unit holds no dash, so a dash found lies past it; with the slash after the dash, neither
    // length below can wrap around.
    if (!text.starts_with(kUnit) || dash == std::string_view::npos ||
        slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = parseServerNumber(text.substr(kUnit.size(), dash - kUnit.size()));
    const auto last = parseServerNumber(text.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    const std::string_view complete = text.substr(slash + 1);
    if (complete == "*") {
        return ContentRange{*first, *last, std::nullopt};
    }
    const auto completeLength = parseServerNumber(complete);
    // Offsets count from 0: "bytes 0-499/500" passes, "bytes 0-500/500" does not.
    if (!completeLength || *completeLength <= *last) {
        return std::nullopt;
    }
    return ContentRange{*first, *last, completeLength};
}

std::optional<std::uint64_t> parseUnsatisfiedRange(std::string_view text) {
    constexpr std::string_view kPrefix = "bytes */";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    if (!text.starts_with(kPrefix)) {
        return std::nullopt;
    }
    return parseServerNumber(text.substr(kPrefix.size()));
}

std::optional<std::chrono::milliseconds> retryAfterWait(std::int64_t seconds,
                                                        std::chrono::milliseconds cap) {
    if (seconds <= 0) {
        return std::nullopt;
    }
    // Compared in seconds, before any conversion can overflow.
    const auto capSeconds = std::chrono::duration_cast<std::chrono::seconds>(cap).count();
    // The cap counts in whole seconds here: with 2500 ms, 1 gives 1000 ms and 2 already gives 2500
    // ms.
    if (seconds >= capSeconds) {
        return cap;
    }
    return std::chrono::seconds(seconds);
}

std::chrono::milliseconds backOffWait(std::chrono::milliseconds first, int retry,
                                      std::chrono::milliseconds cap) {
    // With first 1000 ms, retry 3 and cap 5000 ms, the wait goes 1000, 2000, 4000, 5000.
    std::chrono::milliseconds wait = std::min(first, cap);
    for (int doubling = 0; doubling < retry && wait < cap; ++doubling) {
        // Doubling past half the cap can only end at the cap, and might overflow.
        wait = wait > cap / 2 ? cap : wait * 2;
    }
    return wait;
}

}  // namespace download
