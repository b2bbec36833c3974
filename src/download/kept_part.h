#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "destination.h"
#include "hidden_files.h"
#include "kept_record.h"

namespace download {

// The record in a part of size bytes open as fd: the one written after its
// bytes when it was kept, else the newest whole checkpoint of a download
// that died while writing it. Nothing when neither is usable.
std::optional<KeptRecord> readKeptRecord(int fd, std::uint64_t size);

// What a download leaves in the destination's folder so that the next
// download of the same address to the same place continues it: a hidden
// part that holds the bytes received and, after them, the record of what
// they are. A download that failed or was stopped writes the record right
// after its bytes; one that is still being written (or died while it was)
// keeps two checkpoint slots after the file's last byte. It is found by a key made of the
// address (without credentials) and the destination as the person named it.
// Anyone who can write the folder can compute that key, so a part is taken
// up only when it is provably the person's own.
class KeptPart {
  public:
    KeptPart(const ResolvedDestination& destination, std::string_view address);

    struct TakenUp {
        HiddenFile part;  // open, locked, and holding only the bytes the record names
        KeptRecord record;
    };
    // The part kept for this address and destination, taken up to be
    // continued: its record is cut off before a byte is added, so that a
    // part that is changing is never continued. Nothing when there is no
    // part that can be trusted, or another download holds it.
    std::optional<TakenUp> takeUp() const;

    // Writes record after its bytes into file (this download's, open and
    // locked) and gives it the part's name; false when it could not be kept,
    // also when file's name turns out to hold another file (another user's,
    // renamed over it). file.name follows the file.
    bool keep(HiddenFile& file, const KeptRecord& record) const;

    // Gives file (this download's, open and locked) the part's name while it
    // is written, so that the next download finds it after a crash; false,
    // with nothing changed, when something else has that name, or file's
    // own name holds another file.
    bool claimName(HiddenFile& file) const;
    // record with the address it is kept for.
    KeptRecord completed(KeptRecord record) const;
    // The name the part has in its folder.
    const std::string& partName() const { return partName_; }

  private:
    std::optional<KeptRecord> readRecord(int fd, std::uint64_t size) const;

    int folderFd_;
    std::string address_;
    std::string partName_;
};

}  // namespace download
