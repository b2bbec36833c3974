// Every copy a Link header yields is an absolute http or https address with
// no blank, control or non-ASCII byte and no login, with a priority in range.
#include "link_header.h"
#include "property.h"

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& duplicate : download::parseDuplicates(fuzzcheck::text(data, size))) {
        const std::string& address = duplicate.address;
        const bool https = startsWithIgnoringCase(address, "https://");
        REQUIRE(https || startsWithIgnoringCase(address, "http://"));
        const std::size_t hostStart = https ? 8 : 7;
        REQUIRE(address.size() > hostStart);
        for (const char c : address) {
            const auto byte = static_cast<unsigned char>(c);
            REQUIRE(byte > ' ' && byte < 0x7F);
        }
        const std::size_t hostEnd = address.find_first_of("/?#", hostStart);
        REQUIRE(address.substr(hostStart, hostEnd - hostStart).find('@') == std::string::npos);
        REQUIRE(duplicate.priority >= 1 &&
                duplicate.priority <= download::Duplicate::kLowestPriority);
        REQUIRE(duplicate.geo.empty() || duplicate.geo.size() == 2);
    }
    return 0;
}
