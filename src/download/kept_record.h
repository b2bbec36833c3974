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
    // How many bytes of the file the part holds.
    std::uint64_t bytesHeld() const {
        std::uint64_t bytes = received;
        for (const ByteRange& range : written) {
            bytes += range.end - range.begin;
        }
        return bytes;
    }
};

// The record's text and its footer, to be written right after the bytes.
std::string keptRecordTail(const KeptRecord& record);

// While a download of known length is written, its file holds two
// checkpoint slots after the file's last byte, and each checkpoint writes
// the older one. A slot starts with a line that numbers it and gives its
// text's length and hash, so that a slot a power loss tore is known as torn
// and the other one, whole, is used.
constexpr std::size_t kCheckpointSlotBytes = 64 * 1024;
constexpr std::size_t kCheckpointBytes = 2 * kCheckpointSlotBytes;

// The slot for record, numbered sequence; empty when it does not fit.
std::string checkpointSlot(const KeptRecord& record, std::uint64_t sequence);

struct Checkpoint {
    std::uint64_t sequence = 0;
    KeptRecord record;
};
// The checkpoint in one slot (the kCheckpointSlotBytes at its place);
// nothing when the slot is torn, empty, or holds no record a download could
// have written.
std::optional<Checkpoint> parseCheckpointSlot(std::string_view slot);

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
