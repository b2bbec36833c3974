#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "digest_header.h"
#include "download/result.h"

namespace download {

class TempFile;

struct EvpContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using EvpContext = std::unique_ptr<EVP_MD_CTX, EvpContextDeleter>;

// Proves a finished file against the checksum its server sent. The hash runs
// over the bytes as they are written, in order from the first byte, so one
// connection costs no second pass; whatever was written out of that order
// (other connections' parts, or after a resume that the hash did not see)
// is read back from the file once at the end.
class FileDigest {
  public:
    // A response's body begins at offset in the file; expected is the
    // checksum it carried, if any. A resumed response keeps what is hashed.
    void begin(std::uint64_t offset, std::optional<ExpectedDigest> expected);
    // Bytes just written at offset.
    void feed(std::uint64_t offset, const char* data, std::size_t size) noexcept;
    // Nothing when no checksum was sent or the file matches it; otherwise
    // the failure to report.
    std::optional<Result> verify(const TempFile& file);

  private:
    void startHash();

    std::optional<ExpectedDigest> expected_;
    EvpContext context_;  // none: nothing hashed yet, or hashing failed
    std::uint64_t hashedUpTo_ = 0;
};

}  // namespace download
