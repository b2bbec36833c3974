// Lengths and waits a server chooses: numbers are refused past what the
// engine can add up, and waits never pass their cap.
#include <chrono>
#include <cstring>

#include "header_values.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const auto number = download::parseServerNumber(fuzzcheck::text(data, size))) {
        REQUIRE(*number <= download::kMaxServerNumber);
        REQUIRE(size > 0);
    }
    if (size < 16) {
        return 0;
    }
    std::int64_t seconds = 0;
    std::int64_t capMs = 0;
    std::memcpy(&seconds, data, sizeof seconds);
    std::memcpy(&capMs, data + 8, sizeof capMs);
    const std::chrono::milliseconds cap(capMs < 0 ? -(capMs + 1) : capMs);
    if (const auto wait = download::retryAfterWait(seconds, cap)) {
        REQUIRE(seconds > 0);
        REQUIRE(wait->count() >= 0 && *wait <= cap);
    }
    const int retry = size > 16 ? data[16] : 0;
    const auto backOff =
        download::backOffWait(std::chrono::milliseconds(seconds & 0xFFFFFF), retry, cap);
    REQUIRE(backOff.count() >= 0 && backOff <= cap);
    return 0;
}
