#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "digest_header.h"
#include "failures.h"
#include "metalink.h"
#include "segments.h"

namespace download {

class TempFile;

struct EvpContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using EvpContext = std::unique_ptr<EVP_MD_CTX, EvpContextDeleter>;

// Proves a finished file against the checksums its server sent for the
// whole file: in a response's headers or trailers, in the answer to any of
// its connections, or in the record of a kept part. They must all agree. Each
// hash runs over the bytes as they are written, in order from the first
// byte, so one connection costs no second pass; whatever was written out of
// that order (other connections' parts, a resumed start, a checksum told
// late) is read back from the file once at the end.
class FileDigest {
  public:
    // A response's body begins at offset in the file. From the first byte
    // on it is a new version, and what earlier responses told is forgotten;
    // a resumed one is the same version, whose checksums still hold.
    void begin(std::uint64_t offset);
    // Who told a checksum, as a failure names it.
    enum class ToldBy { Server, Document };
    // A checksum of the whole file that a server or a Metalink document
    // told; an ending that saves nothing when it differs from one told
    // before in the same algorithm.
    std::optional<Ending> expect(const ExpectedDigest& digest, ToldBy by = ToldBy::Server);
    // Whether digest differs from the checksum told before in its
    // algorithm: a mirror's, which is compared, never taken for the file's.
    bool contradicts(const ExpectedDigest& digest) const;
    // Bytes just written at offset.
    void feed(std::uint64_t offset, const char* data, std::size_t size) noexcept;
    // Nothing when no checksum was told or the file matches every one;
    // otherwise how the download ends.
    std::optional<Ending> verify(const TempFile& file);
    // What was told, to keep with a part for the next download to prove.
    std::vector<ExpectedDigest> expected() const;

  private:
    struct Check {
        ExpectedDigest expected;
        EvpContext context;  // none: hashing failed
        std::uint64_t hashedUpTo = 0;
        bool byDocument = false;  // a Metalink document told it, perhaps a server too
    };

    static std::optional<Ending> prove(Check& check, const TempFile& file);

    std::vector<Check> checks_;  // one for each algorithm told
};

// A SHA-256 hash of file's bytes in ranges, one after the other; nothing
// when they could not all be read.
std::optional<std::string> hashOfRanges(const TempFile& file, const std::vector<ByteRange>& ranges);

// The pieces of a file of size bytes whose bytes do not match their hashes,
// in order; nothing when the file could not be read back to tell.
std::optional<std::vector<ByteRange>> badPieces(const TempFile& file, const PieceHashes& pieces,
                                                std::uint64_t size);

}  // namespace download
