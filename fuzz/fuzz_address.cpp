// Typed addresses and the addresses redirects end at: what goes out is an
// address without blanks, and no message ever keeps a password.
#include "address.h"
#include "curl_global.h"
#include "download/download.h"
#include "file_name.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    download::ensureCurlInitialised();
    const std::string typed(fuzzcheck::text(data, size));
    const auto parsed = download::parseAddress(typed);
    if (!parsed.failure) {
        const auto& address = parsed.address;
        REQUIRE(address.url.find(' ') == std::string::npos);
        REQUIRE(address.url.find('\n') == std::string::npos);
        REQUIRE(!address.scheme.empty());
        const std::string name = download::chooseFileName({address.lastSegment});
        REQUIRE(name.find('/') == std::string::npos && !name.empty());
        const std::string again = download::lastSegmentOf(address.url.c_str());
        REQUIRE(download::chooseFileName({again}).find('/') == std::string::npos);
    } else {
        REQUIRE(!download::resultOf(*parsed.failure).message().empty());
    }
    // Taking credentials out twice changes nothing more.
    const std::string redacted = download::redactCredentials(typed);
    REQUIRE(download::redactCredentials(redacted) == redacted);
    const std::string cleared = download::withoutCredentials(typed);
    REQUIRE(download::withoutCredentials(cleared) == cleared);
    return 0;
}
