// Whatever a document holds, a file read from it has only trusted hashes of
// their full length, copies a Link header could name too (by priority), and
// piece hashes only where they cover its size exactly.
#include "metalink.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reading = download::readMetalink(fuzzcheck::text(data, size));
    if (!reading.file) {
        REQUIRE(!reading.problem.empty());
        return 0;
    }
    const download::DescribedFile& file = *reading.file;
    for (const auto& hash : file.hashes) {
        REQUIRE(hash.bytes.size() ==
                (hash.algorithm == download::DigestAlgorithm::Sha256 ? 32u : 64u));
    }
    REQUIRE(!file.copies.empty());
    for (std::size_t i = 0; i < file.copies.size(); ++i) {
        REQUIRE(download::isUsableMirrorAddress(file.copies[i].address));
        REQUIRE(i == 0 || file.copies[i - 1].priority <= file.copies[i].priority);
    }
    if (file.pieces) {
        REQUIRE(file.size && file.pieces->length > 0);
        const std::uint64_t count = (*file.size + file.pieces->length - 1) / file.pieces->length;
        REQUIRE(file.pieces->hashes.size() == count);
    }
    return 0;
}
