#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "destination.h"
#include "download/result.h"
#include "unique_fd.h"

namespace download {

// The file a download is written into, beside its destination. It becomes the
// destination only through commit(); otherwise the destructor removes it, so a
// failed or cancelled download leaves nothing behind and an existing file untouched.
// The folder is held open from start to end, so a folder renamed or swapped
// for a link meanwhile cannot redirect the file.
class TempFile {
  public:
    struct Created;
    // Fails with NotAllowedToWrite (or the like) when the folder refuses a new file.
    static Created create(const ResolvedDestination& destination);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Writes all of data straight to the descriptor at offset, so that several
    // connections can each fill their own part. On false, errno tells why.
    bool writeAt(std::uint64_t offset, const char* data, std::size_t size) noexcept;
    // Reads up to size bytes at offset; the count read, or -1 with errno set.
    long readAt(std::uint64_t offset, char* data, std::size_t size) const noexcept;
    // Empties the file, for a download that must start over from its first byte.
    bool restart() noexcept;
    // A failure when the folder's disk cannot take bytes more.
    std::optional<Result> ensureRoomFor(std::uint64_t bytes) const;
    // Gives the file the mode, owner and group of the file it replaces, flushes
    // it to disk, renames it over the destination and flushes the folder, so
    // that the new name survives a power loss; a failure if any step fails.
    std::optional<Result> commit();
    // The failure to report for errno after a failed write, restart or commit.
    Result writeFailure(int error) const;

  private:
    TempFile(UniqueFd folder, UniqueFd file, std::string name, ResolvedDestination destination);
    void discard() noexcept;
    std::optional<Result> takeOverExisting();
    std::string shownFolder() const;

    UniqueFd folder_;
    UniqueFd fd_;
    std::string name_;  // in folder_; empty once renamed or removed
    ResolvedDestination destination_;
};

struct TempFile::Created {
    std::optional<TempFile> file;
    std::optional<Result> failure;
};

// "1.5 MB": sizes for messages, in binary units.
std::string describeSize(std::uint64_t bytes);

}  // namespace download
