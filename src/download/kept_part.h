#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace download {

// What a download that failed after its retries leaves in the destination's
// folder so that the next download of the same address to the same place
// continues it: the bytes received (a hidden part file) and a record of what
// they are (a hidden record file beside it). Without its record a part is
// never continued, so a record is written only once the part is final and
// removed as soon as the part is taken up again.
struct KeptRecord {
    std::string address;                 // without credentials
    std::uint64_t received = 0;          // the bytes from the first on that are in the part
    std::string validator;               // strong ETag or Last-Modified of the bytes kept
    std::optional<std::uint64_t> total;  // the whole file's length
    std::string name;                    // the file name the part is meant for
};

// Kept parts are found by a key made of the address (without credentials)
// and the destination as the person named it.
class KeptPart {
  public:
    KeptPart(int folderFd, std::string_view address, const std::filesystem::path& destination);

    const std::string& partName() const { return partName_; }
    // The record, when there is one for this address and a part beside it.
    std::optional<KeptRecord> read() const;
    // Writes the record atomically; false when it could not be written.
    bool write(const KeptRecord& record) const;
    // Removes the record (the part stays, as whoever holds it decides).
    void forgetRecord() const;

    // Removes parts and records in the folder untouched for longer than maxAge.
    static void removeStale(int folderFd, std::chrono::seconds maxAge);

  private:
    int folderFd_;
    std::string address_;
    std::string partName_;
    std::string recordName_;
};

// Kept parts untouched for this long are removed by the next download into their folder.
constexpr std::chrono::seconds kKeptPartLifetime = std::chrono::hours(24 * 7);

}  // namespace download
