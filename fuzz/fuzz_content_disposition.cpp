// Whatever name a server suggests, the file it becomes stays in its folder,
// visible as what it is, and within a file system's limits.
#include "content_disposition.h"
#include "file_name.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto suggested = download::dispositionFileName(fuzzcheck::text(data, size));
    if (suggested) {
        REQUIRE(!suggested->empty());
    }
    const std::string name = download::chooseFileName({suggested});
    REQUIRE(!name.empty() && name.size() <= download::kMaxNameBytes);
    REQUIRE(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
    REQUIRE(name.front() != '.' && name.front() != ' ' && name.back() != ' ');
    REQUIRE(fuzzcheck::isPlainVisibleText(name));
    return 0;
}
