/*
 * Turns the path a person typed into an open folder descriptor, a target path and a path to show,
 * or into the ending that refuses it. resolveDestination opens the folder first and asks for its
 * name limit, then goes one of two ways: a path that is itself a folder gets a provisional name
 * from the address, and any other path has what stands there and its name's length checked. A
 * refusal travels in the result's failure field, so callers must look at that before using the
 * rest.
 */
#include "destination.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "file_mode.h"
#include "file_name.h"
#include "file_refusal.h"
#include "trusted_path.h"

namespace download {

namespace fs = std::filesystem;

namespace {

bool endsWithSeparator(const fs::path& path) {
    const auto& text = path.native();
    return !text.empty() && text.back() == '/';
}

std::optional<Ending> checkName(const ResolvedDestination& resolved) {
    const std::string name = resolved.targetName();
    if (name.size() > resolved.longestName) {
        // The sizes are in bytes, not characters: a name of 100 two-byte letters counts as 200
        // against the limit.
        return interrupted(Interruption::NameTooLong, {.file = resolved.file.filename().string(),
                                                       .size = name.size(),
                                                       .limit = resolved.longestName});
    }
    return std::nullopt;
}

// What stands at a typed destination must be a regular file the person may
// replace, or nothing.
std::optional<Ending> checkWhatStandsThere(const ResolvedDestination& resolved) {
    struct stat status {};
    struct stat folder {};
    // A link is looked at itself rather than followed, so one found under target's name is refused
    // below as not being a regular file.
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
    // fpathconf returns -1 both on an error and where there is no limit, and either falls back to
    // kMaxNameBytes. The sign is tested before the cast, which would turn -1 into a huge size.
    const long longest = ::fpathconf(folderFd, _PC_NAME_MAX);
    return longest > 0 ? std::min(static_cast<std::size_t>(longest), kMaxNameBytes) : kMaxNameBytes;
}

std::string shownFolderOf(const fs::path& file) {
    const auto folder = file.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

ResolvedDestination refused(Ending failure) {
    ResolvedDestination resolved;
    resolved.failure = std::move(failure);
    return resolved;
}

// The file the person named, which may be replaced once it is checked.
void nameFile(ResolvedDestination& resolved, const fs::path& destination, fs::path target) {
    resolved.file = destination;
    resolved.target = std::move(target);
    // Both checks read file and target, so those are set first. The name's length is measured only
    // if nothing was refused yet, which keeps the first reason.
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
    // With file "docs/a.bin" from a folder destination, the name "b.bin" gives "docs/b.bin". For a
    // file the person named, name is ignored.
    return intoFolder ? file.parent_path() / name : file;
}

std::optional<Ending> refuseNonFile(const struct stat& status, const fs::path& shown) {
    if (S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        // In the words of a write into a folder, which is what it would be.
        return fileRefused(EISDIR, -1, {}, shown);
    }
    const EndingDetails named{.file = shown.string()};
    if (S_ISFIFO(status.st_mode)) {
        return interrupted(Interruption::PipeAtDestination, named);
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return interrupted(Interruption::DeviceAtDestination, named);
    }
    if (S_ISSOCK(status.st_mode)) {
        return interrupted(Interruption::SocketAtDestination, named);
    }
    // What is left includes a symbolic link, when status was taken without following it.
    return interrupted(Interruption::OddFileAtDestination, named);
}

std::optional<Ending> refuseForeignFile(const struct stat& file, const struct stat& folder,
                                        const fs::path& shown) {
    // In a folder others may write in, owned by user 0, a person with id 1000 may replace files of
    // 0 and 1000, while one of 1001 is refused. Where others may not write, the owner does not
    // matter.
    if (!othersMayWrite(folder) || file.st_uid == ::geteuid() || file.st_uid == folder.st_uid) {
        return std::nullopt;
    }
    return interrupted(Interruption::OthersFileInShared, {.file = shown.string()});
}

ResolvedDestination resolveDestination(const fs::path& destination, const Address& address) {
    if (destination.empty()) {
        return refused(interrupted(Interruption::NoFileNamed));
    }
    TrustedPath opened = openTrustedPath(destination);
    if (opened.failure) {
        return refused(std::move(*opened.failure));
    }
    // A name left over means the last component was not opened as a folder. "new/" asks for a
    // folder, so it is refused here rather than saved as a file called "new".
    if (!opened.name.empty() && endsWithSeparator(destination)) {
        return refused(interrupted(Interruption::FolderMissing, {.folder = destination.string()}));
    }
    ResolvedDestination resolved;
    resolved.folder = std::make_shared<const UniqueFd>(std::move(opened.folder));
    // The folder must be stored before this, as folderFd() gives -1 without it, and both naming
    // functions below need the limit.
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
