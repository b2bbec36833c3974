/*
 * Checks a file against whole-file checksums, and hashes chosen ranges or pieces of it. Each
 * checksum told gets a running hash, which takes in written bytes only while they follow on from
 * what it has already hashed. When the file is verified, each hash reads the rest from disk and is
 * compared with its expected value. A hash that fails along the way is dropped and started again
 * from byte 0 at that point. The range and piece functions share the read-back loop but keep no
 * state between calls.
 */
#include "file_digest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "temp_file.h"

namespace download {

namespace {

// Large enough that reading back costs no more than hashing, small enough
// that memory stays flat.
constexpr std::size_t kReadBackBytes = 256 * 1024;

const EVP_MD* hashFunction(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::Sha512 ? EVP_sha512() : EVP_sha256();
}

// Null when OpenSSL could not allocate or start the hash, so callers test the result before using
// it.
EvpContext startedHash(DigestAlgorithm algorithm) {
    EvpContext context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), hashFunction(algorithm), nullptr) != 1) {
        context.reset();
    }
    return context;
}

Ending notComputed() {
    return interrupted(Interruption::ChecksumNotComputed);
}

}  // namespace

// A body at offset 0 drops the checks with their running hashes, so checksums for the new version
// must be told after this call, not before it. Any other offset leaves both in place.
void FileDigest::begin(std::uint64_t offset) {
    if (offset == 0) {
        checks_.clear();
    }
}

std::optional<Ending> FileDigest::expect(const ExpectedDigest& digest, ToldBy by) {
    const bool byDocument = by == ToldBy::Document;
    for (auto& check : checks_) {
        if (check.expected.algorithm != digest.algorithm) {
            continue;
        }
        if (check.expected == digest) {
            // Once a document has told the checksum this stays set, even if a server tells the
            // same one later, and it decides which reason a mismatch gives.
            check.byDocument = check.byDocument || byDocument;
            return std::nullopt;
        }
        return interrupted(Interruption::ChecksumsDisagree,
                           {.detail = std::string(digestName(digest.algorithm))});
    }
    // Counting starts at 0 even when bytes are already in the file; those are read back in prove.
    // A null context is accepted too, since prove tries to start it again.
    checks_.push_back(Check{digest, startedHash(digest.algorithm), 0, byDocument});
    return std::nullopt;
}

bool FileDigest::contradicts(const ExpectedDigest& digest) const {
    return std::any_of(checks_.begin(), checks_.end(), [&](const Check& check) {
        return check.expected.algorithm == digest.algorithm && !(check.expected == digest);
    });
}

void FileDigest::feed(std::uint64_t offset, const char* data, std::size_t size) noexcept {
    for (auto& check : checks_) {
        // Only the next byte in order can extend the hash. With hashedUpTo at 100, bytes at 500
        // are passed over and 50 bytes at 100 move it to 150; what was passed over is read back
        // later.
        if (!check.context || offset != check.hashedUpTo) {
            continue;
        }
        if (EVP_DigestUpdate(check.context.get(), data, size) != 1) {
            // A failed update leaves the hash state unknown, so it is dropped; prove then hashes
            // the whole file afresh.
            check.context.reset();
            continue;
        }
        check.hashedUpTo += size;
    }
}

std::vector<ExpectedDigest> FileDigest::expected() const {
    std::vector<ExpectedDigest> told;
    for (const auto& check : checks_) {
        told.push_back(check.expected);
    }
    return told;
}

// Stops at the first check that fails, so later ones are neither read back nor reported.
std::optional<Ending> FileDigest::verify(const TempFile& file) {
    for (auto& check : checks_) {
        if (auto failure = prove(check, file)) {
            return failure;
        }
    }
    return std::nullopt;
}

namespace {

enum class ReadBack { Done, ReadFailed, HashFailed };

// Feeds context the file's bytes from at up to end, or to its last byte if
// that comes first, a buffer at a time; at ends where the bytes read end.
ReadBack hashFromFile(EVP_MD_CTX* context, const TempFile& file, std::uint64_t& at,
                      std::uint64_t end, std::vector<char>& buffer) {
    while (at < end) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
        const long got = file.readAt(at, buffer.data(), want);
        if (got < 0) {
            return ReadBack::ReadFailed;
        }
        // End of file still counts as Done. Callers that need the whole range must compare at with
        // end themselves.
        if (got == 0) {
            break;
        }
        if (EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got)) != 1) {
            return ReadBack::HashFailed;
        }
        // Moves only after the bytes are hashed, so at always matches what context has taken in. A
        // read may bring less than asked; the loop goes on from there.
        at += static_cast<std::uint64_t>(got);
    }
    return ReadBack::Done;
}

// The hash context has taken in, which ends it; nothing when that failed.
std::optional<std::string> finalHash(EVP_MD_CTX* context) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, hash, &size) != 1) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(hash), size);
}

// The hash of bytes [begin, end) of file; nothing when they could not all
// be read or hashed.
std::optional<std::string> hashOf(const TempFile& file, std::uint64_t begin, std::uint64_t end,
                                  DigestAlgorithm algorithm, std::vector<char>& buffer) {
    const EvpContext context = startedHash(algorithm);
    // begin is this function's own copy, moved forward by the read; if it stops short of end, the
    // file was shorter than the range.
    if (!context || hashFromFile(context.get(), file, begin, end, buffer) != ReadBack::Done ||
        begin != end) {
        return std::nullopt;
    }
    return finalHash(context.get());
}

}  // namespace

// Reads back what the hash has not seen, then compares.
std::optional<Ending> FileDigest::prove(Check& check, const TempFile& file) {
    if (!check.context) {
        check.context = startedHash(check.expected.algorithm);
        check.hashedUpTo = 0;
        if (!check.context) {
            return notComputed();
        }
    }
    // The end is set beyond any file, so reading goes on to the file's last byte and surplus bytes
    // change the hash too.
    std::vector<char> buffer(kReadBackBytes);
    const ReadBack read = hashFromFile(check.context.get(), file, check.hashedUpTo,
                                       std::numeric_limits<std::uint64_t>::max(), buffer);
    if (read == ReadBack::ReadFailed) {
        // errno is read straight after the failed read, before another call can overwrite it.
        return interrupted(Interruption::ChecksumUnreadable, {.detail = std::strerror(errno)});
    }
    const auto hash = read == ReadBack::Done ? finalHash(check.context.get()) : std::nullopt;
    // A finalized context cannot take more bytes. Dropping it makes a further verify start again
    // from byte 0.
    check.context.reset();
    if (!hash) {
        return notComputed();
    }
    if (*hash == check.expected.bytes) {
        return std::nullopt;
    }
    return interrupted(
        check.byDocument ? Interruption::DescribedChecksumMismatch : Interruption::ChecksumMismatch,
        {.detail = std::string(digestName(check.expected.algorithm))});
}

std::optional<std::string> hashOfRanges(const TempFile& file,
                                        const std::vector<ByteRange>& ranges) {
    const EvpContext context = startedHash(DigestAlgorithm::Sha256);
    if (!context) {
        return std::nullopt;
    }
    std::vector<char> buffer(kReadBackBytes);
    // One context runs through all the ranges, so their order matters and the boundaries between
    // them leave no trace in the hash.
    for (const ByteRange& range : ranges) {
        std::uint64_t at = range.begin;
        if (hashFromFile(context.get(), file, at, range.end, buffer) != ReadBack::Done ||
            at != range.end) {
            return std::nullopt;
        }
    }
    return finalHash(context.get());
}

std::optional<std::vector<ByteRange>> badPieces(const TempFile& file, const PieceHashes& pieces,
                                                std::uint64_t size) {
    std::vector<ByteRange> bad;
    std::vector<char> buffer(kReadBackBytes);
    for (std::size_t i = 0; i < pieces.hashes.size(); ++i) {
        const std::uint64_t begin = i * pieces.length;
        // The last piece may be shorter: with size 10 and length 4 the pieces are [0,4), [4,8) and
        // [8,10). A fourth hash would give begin 12 and end 10, which hashOf answers with nothing,
        // ending the whole call.
        const std::uint64_t end = std::min(size, begin + pieces.length);
        const auto hash = hashOf(file, begin, end, pieces.algorithm, buffer);
        if (!hash) {
            return std::nullopt;
        }
        if (*hash == pieces.hashes[i]) {
            continue;
        }
        // Adjoining bad pieces merge into one range: if [0,4) and [4,8) both fail, the result
        // holds [0,8), so its entries need not correspond to single pieces.
        if (!bad.empty() && bad.back().end == begin) {
            bad.back().end = end;
        } else {
            bad.push_back({begin, end});
        }
    }
    return bad;
}

}  // namespace download
