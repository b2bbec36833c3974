#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hidden_files.h"
#include "kept_record.h"

namespace download {

// What a download that failed after its retries leaves in the destination's
// folder so that the next download of the same address to the same place
// continues it: the bytes received (a hidden part) and a record of what they
// are (a hidden record beside it). Both are found by a key made of the
// address (without credentials) and the destination as the person named it.
// Anyone who can write the folder can compute that key, so a part is taken
// up only when the part and its record are provably the person's own and
// the record was written for that very part.
class KeptPart {
  public:
    KeptPart(int folderFd, std::string_view address, const std::filesystem::path& destination);

    struct TakenUp {
        HiddenFile part;  // open, locked, cut back to record.received bytes
        KeptRecord record;
    };
    // The part kept for this address and destination, taken up to be
    // continued: its record is removed before a byte is added, so that a
    // part that is changing is never continued. Nothing when there is no
    // part that can be trusted, or another download holds it.
    std::optional<TakenUp> takeUp() const;

    // Gives file (this download's, open and locked) the part's name and
    // writes its record; false when they could not both be kept, or another
    // download of the same address kept its own meanwhile. file.name follows
    // the file.
    bool keep(HiddenFile& file, KeptRecord record) const;

  private:
    std::optional<KeptRecord> readRecord(const UniqueFd& fd) const;
    bool writeRecord(const KeptRecord& record) const;

    int folderFd_;
    std::string address_;
    std::string partName_;
    std::string recordName_;
};

}  // namespace download
