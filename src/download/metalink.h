#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "digest_header.h"
#include "link_header.h"
#include "reach.h"

namespace download {

// Checksums of a file's consecutive pieces of one length (the last may be
// shorter), which tell which part of a file that fails its whole checksum
// came out wrong.
struct PieceHashes {
    DigestAlgorithm algorithm = DigestAlgorithm::Sha256;
    std::uint64_t length = 0;
    std::vector<std::string> hashes;  // raw, one a piece, in order
};

// The one file a Metalink document describes, as far as it can be trusted:
// only hashes of SHA-256 or stronger, and only addresses that a Link header
// could name too (absolute http or https, no login), by priority. A
// document whose SHA-256 or SHA-512 hash cannot be read, or whose hashes
// are all of other kinds, describes no file that can be proven, and is
// refused.
struct DescribedFile {
    std::string name;  // as the document gives it; made safe where it is used
    std::optional<std::uint64_t> size;
    std::vector<ExpectedDigest> hashes;
    // The document gives checksums, but none of a kind that proves the file
    // (MD5, SHA-1, unknown ones): it is followed, and told as saved unproven.
    bool onlyUnprovingHashes = false;
    std::optional<PieceHashes> pieces;  // only with a size they cover exactly
    std::vector<Duplicate> copies;      // where the file may be fetched, the most preferred first
    // Copies that sent bytes which failed their piece's hash: asked no more.
    std::vector<std::string> distrusted;
    // Only the first copy is asked, so that each piece has one sender.
    bool alone = false;
    // How near this machine a copy may be: no nearer than the server the
    // document came from, which the download that follows it tells.
    Reach nearestCopy = Reach::Internet;
};

// What reading a document gave: the file, or why there is none in words
// that complete "The Metalink document ...".
struct MetalinkReading {
    std::optional<DescribedFile> file;
    std::string problem;
    bool stopped = false;  // a stop was asked for before it was read to its end
};

// The largest document read as a Metalink: a description of one file, even
// with hundreds of mirrors and piece hashes, is far smaller.
constexpr std::size_t kMaxMetalinkBytes = 4 * 1024 * 1024;

// Reads a Metalink document, of version 4 (RFC 5854) or the older 3.0,
// into the same description, in time in proportion to its size. A document
// that declares entities is refused, so that no text can grow past what was
// sent. It is read a slice at a time, and stopRequested (where given) is
// asked before each.
MetalinkReading readMetalink(std::string_view document,
                             const std::function<bool()>& stopRequested = {});

// Whether an answer is a Metalink document by its media type
// (application/metalink4+xml, or application/metalink+xml for version 3.0),
// as sent in Content-Type.
bool isMetalinkMediaType(std::string_view contentType);

// Whether an address's last path segment names one (".meta4", ".metalink").
bool hasMetalinkSuffix(std::string_view lastSegment);

}  // namespace download
