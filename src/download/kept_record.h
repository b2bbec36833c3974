#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "digest_header.h"
#include "segments.h"

namespace download {

// What a kept part holds. It is written at the end of the part itself, after
// the bytes it describes, so that one rename keeps both or neither: two
// downloads of the same address that fail at once can never leave the
// record of one beside the bytes of the other. The text has one
// "field value" a line, and a fixed-size footer after it gives its length.
struct KeptRecord {
    std::string address;                 // without credentials
    std::uint64_t received = 0;          // the bytes from the first on that are in the part
    std::string validator;               // strong ETag or Last-Modified of the bytes kept
    std::optional<std::uint64_t> total;  // the whole file's length
    std::string name;                    // the file name the part is meant for
    mode_t mode = 0644;                  // the permissions the finished file gets
    std::vector<ByteRange>
        written;  // after received: also in the part, fetched by other connections
    std::vector<ExpectedDigest> digests;  // checksums a server sent for the whole file

    bool operator==(const KeptRecord&) const = default;

    // Where the part's bytes end, and so its record begins.
    std::uint64_t dataEnd() const { return written.empty() ? received : written.back().end; }
};

// The record's text and its footer, to be written right after the bytes.
std::string keptRecordTail(const KeptRecord& record);

constexpr std::size_t kKeptRecordFooterBytes = 24;
// Larger than any record a download writes.
constexpr std::size_t kLongestKeptRecord = 64 * 1024;

// The length of the record text before footer (the last
// kKeptRecordFooterBytes of a part); nothing when it is not a footer.
std::optional<std::size_t> keptRecordLength(std::string_view footer);

// The record in text (without its footer). Nothing unless the text is a whole record whose every
// value is one a download could have written: a name that is a safe file name as it stands, no
// control characters in the address or the validator (it goes out in a request header), permissions
// without special bits. Unknown fields are ignored, so that older records stay readable.
std::optional<KeptRecord> parseKeptRecord(std::string_view text);

}  // namespace download
