#include "hidden_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <random>

namespace download {

namespace {

constexpr std::string_view kPrefix = ".veltrane-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kPartSuffix = ".part";
// Beside their parts before records moved into them; still swept.
constexpr std::string_view kRecordSuffix = ".record";
constexpr int kNameAttempts = 100;
// A temporary file is locked the moment after it is made; one this old and
// unlocked was surely left by a download that died.
constexpr std::chrono::seconds kTemporaryGrace{60};

std::string randomTemporaryName(std::mt19937& random) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kDigits) - 2);
    std::string name(kPrefix);
    for (int i = 0; i < 12; ++i) {
        name += kDigits[pick(random)];
    }
    return name + std::string(kTemporarySuffix);
}

bool isHidden(std::string_view name, std::string_view suffix) {
    return name.size() > kPrefix.size() + suffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(suffix);
}

struct DirCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// How long a hidden file of this kind may lie unused before a sweep takes it;
// nothing for names that are not ours.
std::optional<std::chrono::seconds> lifetimeOf(std::string_view name,
                                               std::chrono::seconds keptLifetime) {
    if (isHidden(name, kTemporarySuffix)) {
        return kTemporaryGrace;
    }
    if (isHidden(name, kPartSuffix) || isHidden(name, kRecordSuffix)) {
        return keptLifetime;
    }
    return std::nullopt;
}

void sweepOne(int folderFd, const std::string& name, std::chrono::seconds lifetime) {
    const UniqueFd fd = openOwnFile(folderFd, name, O_RDONLY);
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 ||
        status.st_mtime >= std::time(nullptr) - lifetime.count()) {
        return;
    }
    // A lock held means a running download still writes or continues it.
    if (lockHiddenFile(fd.get()) && isStillNamed(folderFd, name, fd.get())) {
        ::unlinkat(folderFd, name.c_str(), 0);
    }
}

}  // namespace

std::optional<HiddenFile> createTemporary(int folderFd, mode_t mode) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = randomTemporaryName(random);
        UniqueFd fd(::openat(folderFd, name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (fd) {
            lockHiddenFile(fd.get());
            return HiddenFile{std::move(fd), std::move(name)};
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

// File systems without RENAME_NOREPLACE get link + unlink, which is just as
// atomic about the name.
int renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to) {
    if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) {
        return errno;
    }
    ::unlinkat(folderFd, from.c_str(), 0);
    return 0;
}

std::optional<std::string> moveToTemporaryName(int folderFd, const std::string& name, int fd) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string temporary = randomTemporaryName(random);
        const int error = renameWithoutReplacing(folderFd, name, temporary);
        if (error == EEXIST) {
            continue;
        }
        if (error != 0) {
            return std::nullopt;
        }
        if (isStillNamed(folderFd, temporary, fd)) {
            return temporary;
        }
        renameWithoutReplacing(folderFd, temporary, name);
        return std::nullopt;
    }
    return std::nullopt;
}

std::string keptPartName(std::string_view key) {
    return std::string(kPrefix) + std::string(key) + std::string(kPartSuffix);
}

UniqueFd openOwnFile(int folderFd, const std::string& name, int flags) {
    // O_NONBLOCK: a named pipe planted under the name must not hang the open.
    UniqueFd fd(::openat(folderFd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_nlink != 1 || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {};
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool isStillNamed(int folderFd, const std::string& name, int fd) {
    struct stat named {};
    struct stat open {};
    return ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool lockHiddenFile(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void sweepHiddenFiles(int folderFd, std::chrono::seconds keptLifetime) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return;
    }
    const std::unique_ptr<DIR, DirCloser> folder(::fdopendir(listFd));
    if (!folder) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (const auto lifetime = lifetimeOf(name, keptLifetime)) {
            sweepOne(folderFd, name, *lifetime);
        }
    }
}

}  // namespace download
