/*
 * Turns a KeptRecord into text and back, so that a part can say itself what its bytes are.
 * recordText writes one line per field, a name, a space and a value; parseKeptRecord reads the
 * lines through readField and then has isComplete judge the record as a whole. The text is framed
 * in two ways: keptRecordTail follows it with a footer that gives its length, for a reader that
 * starts from the end of the file, and checkpointSlot precedes it with a sequence number, a length
 * and a hash. Whatever does not parse gives nothing, never half a record.
 */
#include "kept_record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "file_name.h"
#include "fnv1a.h"
#include "header_values.h"

namespace download {

namespace {

bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Through unsigned char, since plain char may be signed: the bytes of a UTF-8 letter would
        // then be negative and count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::optional<mode_t> parseMode(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
    // The whole text must be octal digits, so "644x" fails on end, and only permission bits pass:
    // 4755 is above 0777.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > 0777) {
        return std::nullopt;
    }
    return static_cast<mode_t>(value);
}

std::string octal(mode_t mode) {
    char text[8];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<unsigned>(mode), 8).ptr;
    return std::string(text, end);
}

// Reads one line into record; false when its value is not one a download writes.
bool readField(std::string_view field, std::string_view value, KeptRecord& record) {
    if (field == "address") {
        record.address = value;
    } else if (field == "received") {
        // A number that does not parse becomes 0, which isComplete refuses once all lines are
        // read.
        record.received = parseServerNumber(value).value_or(0);
    } else if (field == "validator") {
        record.validator = value;
    } else if (field == "total") {
        record.total = parseServerNumber(value);
        return record.total.has_value();
    } else if (field == "name") {
        record.name = value;
    } else if (field == "mode") {
        const auto mode = parseMode(value);
        record.mode = mode.value_or(0);
        return mode.has_value();
    } else if (field == "written") {
        // Without a space, substr takes the whole value as the beginning and end stays empty, so a
        // lone number is refused.
        const auto space = value.find(' ');
        const auto begin = parseServerNumber(value.substr(0, space));
        const auto end = space == std::string_view::npos
                             ? std::nullopt
                             : parseServerNumber(value.substr(space + 1));
        if (!begin || !end) {
            return false;
        }
        record.written.push_back({*begin, *end});
    } else if (field == "digest") {
        auto digest = parseReprDigest(value);
        if (!digest) {
            return false;
        }
        record.digests.push_back(std::move(*digest));
    }
    // A field of an unknown name also gets here: it is passed over and does not cost the record.
    return true;
}

// In order, apart, non-empty, after the received bytes and inside the file.
bool writtenInOrder(const KeptRecord& record) {
    std::uint64_t after = record.received;
    for (const ByteRange& range : record.written) {
        // A range that begins right at after is refused too, as it would touch what comes before
        // it. With 100 received, 100 to 200 fails and 150 to 200 passes; after that, 200 to 300
        // fails and 201 to 300 passes.
        if (range.begin <= after || range.end <= range.begin ||
            (record.total && range.end > *record.total)) {
            return false;
        }
        after = range.end;
    }
    return true;
}

// Can only be asked after the last line, since fields may come in any order or be absent. The
// total may be unknown, but an address, a validator and at least one received byte are required,
// and a name that safeFileName would alter is refused.
bool isComplete(const KeptRecord& record) {
    return !record.address.empty() && !record.validator.empty() && record.received > 0 &&
           (!record.total || record.received <= *record.total) &&
           !hasControlCharacter(record.address) && !hasControlCharacter(record.validator) &&
           safeFileName(record.name) == record.name && writtenInOrder(record);
}

constexpr std::string_view kFooterStart = "\nveltrane-record ";

}  // namespace

namespace {

constexpr std::string_view kSlotStart = "veltrane-checkpoint ";
// "veltrane-checkpoint " sequence (16 hex) ' ' length (6 hex) ' ' hash (16 hex) '\n'
constexpr std::size_t kSlotHeaderBytes = kSlotStart.size() + 16 + 1 + 6 + 1 + 16 + 1;

// Only as the slot writes them: lower case, so that every byte has one meaning.
std::optional<std::uint64_t> hexNumber(std::string_view digits) {
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // Empty digits pass the check above and fail here, as does a number too large for 64 bits.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// Values go in as they are, so none may hold a line end, where parseKeptRecord would split it. An
// unknown total gets no line, because readField refuses one without a number.
std::string recordText(const KeptRecord& record) {
    std::string text = "address " + record.address + "\nreceived " +
                       std::to_string(record.received) + "\nvalidator " + record.validator + "\n";
    if (record.total) {
        text += "total " + std::to_string(*record.total) + "\n";
    }
    text += "name " + record.name + "\nmode " + octal(record.mode) + "\n";
    for (const ByteRange& range : record.written) {
        text += "written " + std::to_string(range.begin) + " " + std::to_string(range.end) + "\n";
    }
    for (const auto& digest : record.digests) {
        text += "digest " + reprDigestMember(digest) + "\n";
    }
    return text;
}

}  // namespace

std::string keptRecordTail(const KeptRecord& record) {
    const std::string text = recordText(record);
    char footer[kKeptRecordFooterBytes + 1];
    // The length counts the text alone, without the footer: 300 bytes are written as 00012c. %s
    // reads up to a zero byte, so kFooterStart must stay a view of a whole literal.
    std::snprintf(footer, sizeof footer, "%s%06zx\n", kFooterStart.data(), text.size());
    return text + footer;
}

std::optional<std::size_t> keptRecordLength(std::string_view footer) {
    if (footer.size() != kKeptRecordFooterBytes || !footer.starts_with(kFooterStart) ||
        !footer.ends_with('\n')) {
        return std::nullopt;
    }
    const std::string_view digits = footer.substr(kFooterStart.size(), 6);
    std::size_t length = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), length, 16);
    // All six digits must be used up: "00012g" would otherwise pass as 18. The limit also bounds
    // the buffer readFooterRecord allocates for the text.
    if (error != std::errc() || end != digits.data() + digits.size() ||
        length > kLongestKeptRecord) {
        return std::nullopt;
    }
    return length;
}

std::string checkpointSlot(const KeptRecord& record, std::uint64_t sequence) {
    const std::string text = recordText(record);
    // A record too long for a slot, for instance with many written ranges, gives an empty string
    // rather than a cut text.
    if (text.size() > kCheckpointSlotBytes - kSlotHeaderBytes) {
        return {};
    }
    char number[17];
    std::snprintf(number, sizeof number, "%016llx", static_cast<unsigned long long>(sequence));
    char header[kSlotHeaderBytes + 1];
    // The hash of the slot's number and text tells a torn slot from a whole
    // one; the record's bytes are proven by its checksums and the server.
    std::snprintf(header, sizeof header, "%s%s %06zx %016llx\n", kSlotStart.data(), number,
                  text.size(), static_cast<unsigned long long>(fnv1a(number + text)));
    return header + text;
}

std::optional<Checkpoint> parseCheckpointSlot(std::string_view slot) {
    if (slot.size() < kSlotHeaderBytes || !slot.starts_with(kSlotStart) ||
        slot[kSlotHeaderBytes - 1] != '\n') {
        return std::nullopt;
    }
    // Counted from after kSlotStart: sequence at 0 to 15, a space at 16, length at 17 to 22, a
    // space at 23, hash at 24 to 39. A change to the header that checkpointSlot writes must move
    // these too.
    const std::string_view header = slot.substr(kSlotStart.size(), kSlotHeaderBytes - 1);
    const auto sequence = hexNumber(header.substr(0, 16));
    const auto length = hexNumber(header.substr(17, 6));
    const auto hash = hexNumber(header.substr(24, 16));
    if (!sequence || !length || !hash || header[16] != ' ' || header[23] != ' ' ||
        *length > slot.size() - kSlotHeaderBytes) {
        return std::nullopt;
    }
    const std::string_view text = slot.substr(kSlotHeaderBytes, *length);
    // Hashes the sequence digits as they stand in the slot, zeros included, just as checkpointSlot
    // did. Bytes after the text are not covered, so a slot may be longer than its record.
    if (fnv1a(std::string(header.substr(0, 16)) + std::string(text)) != *hash) {
        return std::nullopt;
    }
    auto record = parseKeptRecord(text);
    if (!record) {
        return std::nullopt;
    }
    return Checkpoint{*sequence, std::move(*record)};
}

std::optional<KeptRecord> parseKeptRecord(std::string_view text) {
    KeptRecord record;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;  // a record is written whole, every line ended
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Only the first space divides the line, so a file name with spaces stays whole in the
        // value.
        const auto space = line.find(' ');
        if (space == std::string_view::npos ||
            !readField(line.substr(0, space), line.substr(space + 1), record)) {
            return std::nullopt;
        }
    }
    // Empty text skips the loop and is refused here, for want of an address.
    if (!isComplete(record)) {
        return std::nullopt;
    }
    return record;
}

}  // namespace download
