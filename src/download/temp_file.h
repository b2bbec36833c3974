#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "download/result.h"

namespace download {

// The file a download is written into, beside its destination. It becomes the
// destination only through commit(); otherwise the destructor removes it, so a
// failed or cancelled download leaves nothing behind and an existing file untouched.
class TempFile {
  public:
    struct Created;
    // Fails with NotAllowedToWrite (or the like) when the folder refuses a new file.
    static Created create(const std::filesystem::path& destination);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Writes all of data straight to the descriptor. On false, errno tells why.
    bool write(const char* data, std::size_t size) noexcept;
    // Empties the file, for a download that must start over from its first byte.
    bool restart() noexcept;
    // Flushes to disk and renames over the destination; returns a failure if any step fails.
    std::optional<Result> commit();
    // The failure to report for errno after a failed write, restart or commit.
    Result writeFailure(int error) const;

    const std::filesystem::path& path() const { return path_; }

  private:
    TempFile(int fd, std::filesystem::path path, std::filesystem::path destination);
    void discard() noexcept;

    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path destination_;
};

struct TempFile::Created {
    std::optional<TempFile> file;
    std::optional<Result> failure;
};

}  // namespace download
