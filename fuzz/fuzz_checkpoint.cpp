// A checkpoint slot in a download's file, which a power loss may have torn
// and anyone who could write the file could have written: only a whole slot
// a download could have written is taken, and it reads back the same.
#include "file_name.h"
#include "kept_record.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzcheck::text(data, size);
    const auto checkpoint = download::parseCheckpointSlot(text);
    if (!checkpoint) {
        return 0;
    }
    const download::KeptRecord& record = checkpoint->record;
    REQUIRE(download::safeFileName(record.name) == record.name);
    REQUIRE(record.received > 0 && !record.validator.empty());
    REQUIRE(!record.total || record.received <= *record.total);
    const std::string again = download::checkpointSlot(record, checkpoint->sequence);
    REQUIRE(again.size() <= download::kCheckpointSlotBytes);
    const auto reread = download::parseCheckpointSlot(again);
    REQUIRE(reread && reread->sequence == checkpoint->sequence && reread->record == record);
    return 0;
}
