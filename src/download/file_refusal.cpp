#include "file_refusal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "file_mode.h"
#include "user_name.h"

namespace download {

namespace {

// A folder another user owns, where nobody else may write: a refusal there
// is theirs to lift, not a right the person lacks in a place of their own
// or in one shared with others.
bool isAnotherUsersFolder(const struct stat& folder) {
    return folder.st_uid != ::geteuid() && !othersMayWrite(folder);
}

Interruption fileProblemOf(int error, const std::optional<struct stat>& folder) {
    switch (error) {
        case ENOSPC:
            return Interruption::DiskFull;
        case EDQUOT:
            return Interruption::QuotaReached;
        case EROFS:
            return Interruption::ReadOnlyDisk;
        case EACCES:
        case EPERM:
            return folder && isAnotherUsersFolder(*folder) ? Interruption::OthersFolder
                                                           : Interruption::WritingRefused;
        case EFBIG:
            return Interruption::FileTooLarge;
        case EISDIR:
            return Interruption::DestinationIsFolder;
        default:
            return Interruption::WritingFailed;
    }
}

}  // namespace

Ending fileRefused(int error, int folderFd, const std::string& folder,
                   const std::filesystem::path& file) {
    std::optional<struct stat> status;
    if (struct stat known{}; folderFd >= 0 && ::fstat(folderFd, &known) == 0) {
        status = known;
    }
    return interrupted(fileProblemOf(error, status),
                       {.detail = std::strerror(error),
                        .folder = folder,
                        .file = file.native(),
                        .owner = status ? userName(status->st_uid) : std::string()});
}

}  // namespace download
