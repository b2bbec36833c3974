// The record at the end of a kept part, which anyone who can write the
// folder could have written: only a record a download could have written is
// taken, and what is taken reads back the same once written again.
#include "file_name.h"
#include "kept_record.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzcheck::text(data, size);
    if (const auto length = download::keptRecordLength(text)) {
        REQUIRE(*length <= download::kLongestKeptRecord);
    }
    const auto record = download::parseKeptRecord(text);
    if (!record) {
        return 0;
    }
    // A name that stays in its folder, visible, as the folder's rules make it.
    REQUIRE(download::safeFileName(record->name) == record->name);
    REQUIRE(record->mode <= 0777);
    REQUIRE(record->received > 0 && !record->validator.empty());
    for (const char c : record->validator + record->address) {
        REQUIRE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    const std::string tail = download::keptRecordTail(*record);
    const std::string_view footer =
        std::string_view(tail).substr(tail.size() - download::kKeptRecordFooterBytes);
    const auto length = download::keptRecordLength(footer);
    REQUIRE(length && *length == tail.size() - footer.size());
    REQUIRE(download::parseKeptRecord(tail.substr(0, *length)) == record);
    return 0;
}
