// Checksums a server sends (Repr-Digest, Digest): only SHA-256 and SHA-512
// are taken, and only with a hash of exactly their length.
#include "digest_header.h"
#include "property.h"

namespace {

void check(const std::optional<download::ExpectedDigest>& digest) {
    if (!digest) {
        return;
    }
    const std::size_t expected = digest->algorithm == download::DigestAlgorithm::Sha256 ? 32 : 64;
    REQUIRE(digest->bytes.size() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzcheck::text(data, size);
    check(download::parseReprDigest(text));
    check(download::parseInstanceDigest(text));
    return 0;
}
