#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "checkpoints.h"
#include "destination.h"
#include "failures.h"
#include "hidden_files.h"
#include "kept_part.h"
#include "name_claim.h"
#include "outcome.h"
#include "unique_fd.h"

namespace download {

// The file a download is written into, beside its destination. It becomes the
// destination only through commit(); otherwise the destructor removes it, so a
// failed or cancelled download leaves nothing behind and an existing file untouched.
// The folder is the one the destination opened and checked, held open from
// start to end, so a folder renamed or swapped for a link meanwhile cannot
// redirect the file.
class TempFile {
  public:
    struct Created;
    // Fails, as fileRefused tells, when the folder refuses a new
    // file. A part kept from an earlier failed download of address to this
    // destination is taken up again (Created::resumed tells what it holds),
    // and hidden files that nothing needs any more are swept from the folder.
    static Created create(const ResolvedDestination& destination, std::string_view address,
                          CheckpointPace pace);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Writes all of data straight to the descriptor at offset, so that several
    // connections can each fill their own part. On false, errno tells why.
    bool writeAt(std::uint64_t offset, const char* data, std::size_t size) noexcept;
    // Reads up to size bytes at offset, never past the file's last byte into
    // the checkpoints after it; the count read, or -1 with errno set.
    long readAt(std::uint64_t offset, char* data, std::size_t size) const noexcept;
    // Empties the file, for a download that must start over from its first
    // byte; the checkpoints' record goes with the bytes it described.
    bool restart() noexcept;

    // The name the file is meant for, once known: the record names it.
    void setRecordName(const std::string& name) { recordName_ = name; }
    // Transfer thread, every turn: whether the file's record (of a file of
    // total bytes) is due to be brought up to date, received being every
    // byte written so far.
    bool checkpointDue(std::uint64_t received, std::uint64_t total,
                       std::chrono::steady_clock::time_point now);
    // Transfer thread: brings the record up to date with record (what the
    // file holds and what it is; the address, name and mode are filled in
    // here). The first one gives the file its kept part's name, where
    // nothing else has it, so that the next download of the same address
    // to the same place finds it after a crash.
    void checkpoint(KeptRecord record, std::uint64_t received,
                    std::chrono::steady_clock::time_point now);
    // The ending when the folder's disk cannot take bytes more.
    std::optional<Ending> ensureRoomFor(std::uint64_t bytes) const;
    // Flushes the file to disk and gives it its name, then flushes the folder
    // so that the name survives a power loss. Returns where the file was
    // saved, and whether the folder's flush failed after the rename. A destination named by the
    // person is replaced, and the file takes the mode, owner and group of the one it replaces (its
    // set-user-ID and set-group-ID bits only with its owner and group). Into
    // a folder, nothing is replaced: the file takes the first free numbering
    // of its provisional name. What gets the name is proven to be this
    // file: where another user renamed a file of theirs over it, nothing is
    // saved and a file to be replaced stays as it was.
    Outcome commit();
    // Into a folder: commit() under the name claim holds, or, where a file
    // has it by now, the first free name numbered past it, taken atomically
    // so that no file there is ever replaced.
    Outcome commit(const NameClaim& claim);
    // Keeps what has arrived as a hidden part with its record, for the next
    // download of the same address to continue; false when it cannot be kept.
    // The record's mode and part are filled in here.
    bool keep(KeptRecord record);
    // The ending for errno after a failed write, restart or commit.
    Ending writeFailure(int error) const;

  private:
    TempFile(HiddenFile file, mode_t mode, ResolvedDestination destination, KeptPart kept,
             CheckpointPace pace);
    int folder() const { return destination_.folderFd(); }
    void discard() noexcept;
    // Ends the checkpoints; afterwards nothing but this thread writes the file.
    void stopCheckpoints() noexcept;
    std::optional<Ending> dropCheckpoints();
    std::optional<Ending> takeOverExisting(const std::string& target);
    std::optional<Ending> flush();
    std::optional<Ending> flushAndApplyMode();
    std::optional<Ending> replace(const std::string& target);
    Outcome saveNumbered(const std::string& base, int firstNumber);
    Saved saved(const std::filesystem::path& savedTo);
    Ending notOwnFile() const;

    HiddenFile file_;  // its name is empty once it is saved or kept; private (0600) until then
    mode_t mode_;      // what the saved file gets: the umask's, or the replaced file's
    ResolvedDestination destination_;
    KeptPart kept_;
    CheckpointPace pace_;
    std::string recordName_;
    std::optional<std::chrono::steady_clock::time_point> firstDueCheckAt_;
    bool checkpointsRefused_ = false;  // the kept part's name was another file's
    std::unique_ptr<Checkpoints> checkpoints_;
    std::optional<std::uint64_t> checkpointsAfter_;  // where slots were put: the data's end
};

struct TempFile::Created {
    std::optional<TempFile> file;
    std::optional<Ending> failure;
    std::optional<KeptRecord> resumed;  // what a kept part taken up again holds
};

}  // namespace download
