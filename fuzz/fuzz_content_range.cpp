// A parsed Content-Range is always a range inside its file, and its length
// never overflows.
#include "header_values.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzzcheck::text(data, size);
    // A 416's "bytes */complete" names a length a server may announce.
    if (const auto complete = download::parseUnsatisfiedRange(text)) {
        REQUIRE(*complete <= download::kMaxServerNumber);
    }
    const auto range = download::parseContentRange(text);
    if (!range) {
        return 0;
    }
    REQUIRE(range->first <= range->last);
    REQUIRE(range->last <= download::kMaxServerNumber);
    REQUIRE(range->length() == range->last - range->first + 1 && range->length() > 0);
    if (range->complete) {
        REQUIRE(range->last < *range->complete);
        REQUIRE(*range->complete <= download::kMaxServerNumber);
    }
    return 0;
}
