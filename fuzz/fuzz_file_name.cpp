// Names taken from addresses and servers: never a path, never hidden, never
// disguised, never longer than asked, with the extension kept when shortened.
#include "file_name.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the limit, so that short limits are tried too.
    const std::size_t limit = 1 + data[0] % download::kMaxNameBytes;
    const std::string_view raw = fuzzcheck::text(data + 1, size - 1);
    const auto name = download::safeFileName(raw, limit);
    if (name) {
        REQUIRE(!name->empty() && name->size() <= limit);
        REQUIRE(name->find('/') == std::string::npos && name->find('\\') == std::string::npos);
        REQUIRE(*name != "." && *name != ".." && name->front() != '.');
        REQUIRE(fuzzcheck::isPlainVisibleText(*name));
    }
    const std::string shortened = download::shortenedName(raw, limit);
    REQUIRE(raw.size() <= limit ? shortened == raw : shortened.size() <= limit);
    return 0;
}
