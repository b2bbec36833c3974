#include "destination.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "failures.h"
#include "file_name.h"
#include "trusted_path.h"

namespace download {

namespace fs = std::filesystem;

namespace {

bool endsWithSeparator(const fs::path& path) {
    const auto& text = path.native();
    return !text.empty() && text.back() == '/';
}

Result folderMissing(const fs::path& folder) {
    return Result::failure(Failure::FolderMissing,
                           "The folder " + folder.string() + " does not exist.");
}

Result notAFile(const fs::path& shown, const char* what) {
    return Result::failure(Failure::NotAFile, shown.string() + " is " + what +
                                                  ", not a file, so the download is not saved "
                                                  "there.");
}

std::optional<Result> checkName(const ResolvedDestination& resolved) {
    const std::string name = resolved.targetName();
    if (name.size() > resolved.longestName) {
        return Result::failure(Failure::NameTooLong,
                               "The file name " + resolved.file.filename().string() + " is " +
                                   std::to_string(name.size()) +
                                   " bytes long; the folder takes names of at most " +
                                   std::to_string(resolved.longestName) + " bytes.");
    }
    return std::nullopt;
}

// What stands at a typed destination must be a regular file the person may
// replace, or nothing.
std::optional<Result> checkWhatStandsThere(const ResolvedDestination& resolved) {
    struct stat status {};
    struct stat folder {};
    if (::fstatat(resolved.folderFd(), resolved.targetName().c_str(), &status,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (auto refused = refuseNonFile(status, resolved.file)) {
        return refused;
    }
    if (::fstat(resolved.folderFd(), &folder) == 0) {
        return refuseForeignFile(status, folder, resolved.file);
    }
    return std::nullopt;
}

std::size_t longestName(int folderFd) {
    const long longest = ::fpathconf(folderFd, _PC_NAME_MAX);
    return longest > 0 ? std::min(static_cast<std::size_t>(longest), kMaxNameBytes) : kMaxNameBytes;
}

std::string shownFolderOf(const fs::path& file) {
    const auto folder = file.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

ResolvedDestination refused(Result failure) {
    ResolvedDestination resolved;
    resolved.failure = std::move(failure);
    return resolved;
}

// The file the person named, which may be replaced once it is checked.
void nameFile(ResolvedDestination& resolved, const fs::path& destination, fs::path target) {
    resolved.file = destination;
    resolved.target = std::move(target);
    resolved.failure = checkWhatStandsThere(resolved);
    if (!resolved.failure) {
        resolved.failure = checkName(resolved);
    }
}

// An existing folder: the file is provisionally named after the address,
// and nothing there is ever replaced, so what stands under that name does
// not matter.
void nameInFolder(ResolvedDestination& resolved, const fs::path& destination,
                  const fs::path& folder, const Address& address) {
    const std::string name = chooseFileName({address.lastSegment}, resolved.longestName);
    resolved.file = destination / name;
    resolved.target = folder / name;
    resolved.intoFolder = true;
}

}  // namespace

fs::path ResolvedDestination::savedAs(const std::string& name) const {
    return intoFolder ? file.parent_path() / name : file;
}

std::optional<Result> refuseNonFile(const struct stat& status, const fs::path& shown) {
    if (S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        // In the words of a write into a folder, which is what it would be.
        return fileRefused(EISDIR, -1, {}, shown);
    }
    if (S_ISFIFO(status.st_mode)) {
        return notAFile(shown, "a named pipe");
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return notAFile(shown, "a device");
    }
    if (S_ISSOCK(status.st_mode)) {
        return notAFile(shown, "a socket");
    }
    return notAFile(shown, "something else");
}

std::optional<Result> refuseForeignFile(const struct stat& file, const struct stat& folder,
                                        const fs::path& shown) {
    if (!othersMayWrite(folder) || file.st_uid == ::geteuid() || file.st_uid == folder.st_uid) {
        return std::nullopt;
    }
    return Result::failure(Failure::NotAllowedToWrite,
                           shown.string() +
                               " belongs to another user in a folder that others may write, so "
                               "the download does not replace it.");
}

ResolvedDestination resolveDestination(const fs::path& destination, const Address& address) {
    if (destination.empty()) {
        return refused(Result::failure(Failure::Other, "No file was named to save to."));
    }
    TrustedPath opened = openTrustedPath(destination);
    if (opened.failure) {
        return refused(std::move(*opened.failure));
    }
    if (!opened.name.empty() && endsWithSeparator(destination)) {
        return refused(folderMissing(destination));
    }
    ResolvedDestination resolved;
    resolved.folder = std::make_shared<const UniqueFd>(std::move(opened.folder));
    resolved.longestName = longestName(resolved.folderFd());
    if (opened.name.empty()) {
        nameInFolder(resolved, destination, opened.path, address);
    } else {
        nameFile(resolved, destination, std::move(opened.path));
    }
    resolved.shownFolder = shownFolderOf(resolved.file);
    return resolved;
}

}  // namespace download
