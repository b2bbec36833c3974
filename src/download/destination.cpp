#include "destination.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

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

bool isDirectory(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<Result> checkFolder(const fs::path& folder, const fs::path& shownFolder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return folderMissing(shownFolder);
    }
    if (!S_ISDIR(status.st_mode)) {
        return Result::failure(Failure::FolderMissing, shownFolder.string() + " is not a folder.");
    }
    return std::nullopt;
}

std::optional<Result> checkName(const ResolvedDestination& resolved) {
    const std::size_t longest = longestName(resolved.folder());
    const std::string name = resolved.target.filename().string();
    if (name.size() > longest) {
        return Result::failure(Failure::NameTooLong,
                               "The file name " + resolved.file.filename().string() + " is " +
                                   std::to_string(name.size()) +
                                   " bytes long; the folder takes names of at most " +
                                   std::to_string(longest) + " bytes.");
    }
    return std::nullopt;
}

// The file in folder (an existing, trusted folder), provisionally named
// after the address. Nothing in the folder is ever replaced, so what stands
// under that name does not matter.
ResolvedDestination inFolder(const fs::path& destination, const fs::path& folder,
                             const Address& address) {
    ResolvedDestination resolved;
    const std::string name = chooseFileName({address.lastSegment}, longestName(folder));
    resolved.file = destination / name;
    resolved.target = folder / name;
    resolved.intoFolder = true;
    return resolved;
}

std::string shownFolderOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

std::size_t longestName(const fs::path& folder) {
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? std::min(static_cast<std::size_t>(longest), kMaxNameBytes) : kMaxNameBytes;
}

std::optional<Result> refuseNonFile(const struct stat& status, const fs::path& shown) {
    if (S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        return Result::failure(Failure::DestinationIsFolder, shown.string() + " is a folder.");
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
    const bool othersMayWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!othersMayWrite || file.st_uid == ::geteuid() || file.st_uid == folder.st_uid) {
        return std::nullopt;
    }
    return Result::failure(Failure::NotAllowedToWrite,
                           shown.string() +
                               " belongs to another user in a folder that others may write, so "
                               "the download does not replace it.");
}

std::string firstFreeName(const fs::path& folder, const std::string& name) {
    // As many as saving tries before it gives up.
    constexpr int kNumberedNames = 1000;
    const std::size_t longest = longestName(folder);
    for (int number = 0; number < kNumberedNames; ++number) {
        std::string candidate = numberedName(name, number, longest);
        struct stat status {};
        if (::lstat((folder / candidate).c_str(), &status) != 0 && errno == ENOENT) {
            return candidate;
        }
    }
    return name;
}

ResolvedDestination resolveDestination(const fs::path& destination, const Address& address) {
    ResolvedDestination resolved;
    if (destination.empty()) {
        resolved.failure = Result::failure(Failure::Other, "No file was named to save to.");
        return resolved;
    }
    TrustedPath real = followTrustedLinks(destination);
    if (real.failure) {
        resolved.failure = std::move(real.failure);
        return resolved;
    }
    if (isDirectory(real.path)) {
        resolved = inFolder(destination, real.path, address);
        if (resolved.failure) {
            return resolved;
        }
    } else if (endsWithSeparator(destination)) {
        resolved.failure = folderMissing(destination);
        return resolved;
    } else {
        resolved.file = destination;
        resolved.target = std::move(real.path);
    }

    if (auto failure = checkFolder(resolved.folder(), shownFolderOf(resolved.file))) {
        resolved.failure = std::move(failure);
        return resolved;
    }
    if (resolved.intoFolder) {
        return resolved;
    }
    struct stat status {};
    struct stat folder {};
    if (::lstat(resolved.target.c_str(), &status) == 0) {
        resolved.failure = refuseNonFile(status, resolved.file);
        if (!resolved.failure && ::stat(resolved.folder().c_str(), &folder) == 0) {
            resolved.failure = refuseForeignFile(status, folder, resolved.file);
        }
    }
    if (!resolved.failure) {
        resolved.failure = checkName(resolved);
    }
    return resolved;
}

}  // namespace download
