#include "hidden_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "fnv1a.h"
#include "hidden_names.h"

namespace download {

namespace {

constexpr std::string_view kPrefix = kHiddenPrefix;
constexpr std::string_view kTemporarySuffix = ".tmp";
// A temporary file made where the folder cannot make one without a name; it
// is locked and then renamed to ".tmp", so that every ".tmp" is locked from
// the moment it has that name.
constexpr std::string_view kNewSuffix = ".new";
constexpr std::string_view kPartSuffix = kKeptPartSuffix;
constexpr std::string_view kClaimSuffix = ".claim";
// Beside their parts before records moved into them; still swept.
constexpr std::string_view kRecordSuffix = ".record";
constexpr int kNameAttempts = 100;
// A ".new" file is locked the moment after it is made; one this old and
// unlocked was surely left by a download that died. A ".tmp" file was
// locked before it had its name, so one that is unlocked is dead at once.
constexpr std::chrono::seconds kNewGrace{60};

std::string randomTemporaryName(std::mt19937& random, std::string_view suffix = kTemporarySuffix) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kDigits) - 2);
    std::string name(kPrefix);
    for (int i = 0; i < 12; ++i) {
        name += kDigits[pick(random)];
    }
    return name + std::string(suffix);
}

// A file without a name, locked, then linked into the folder under a free
// temporary name. Through /proc, as linkat with AT_EMPTY_PATH needs a
// privilege. Nothing, with errno set, where the folder or system cannot.
std::optional<HiddenFile> createLockedThenNamed(int folderFd, mode_t mode, std::mt19937& random) {
    UniqueFd fd(::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!fd) {
        return std::nullopt;
    }
    lockHiddenFile(fd.get());
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = randomTemporaryName(random);
        if (::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return HiddenFile{std::move(fd), std::move(name)};
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

// Made under a ".new" name, locked, then given its ".tmp" name.
std::optional<HiddenFile> createThenLocked(int folderFd, mode_t mode, std::mt19937& random) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = randomTemporaryName(random, kNewSuffix);
        UniqueFd fd(::openat(folderFd, name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        lockHiddenFile(fd.get());
        for (int renaming = 0; renaming < kNameAttempts; ++renaming) {
            std::string temporary = randomTemporaryName(random);
            const int error = renameWithoutReplacing(folderFd, name, temporary);
            if (error == 0) {
                return HiddenFile{std::move(fd), std::move(temporary)};
            }
            if (error != EEXIST) {
                ::unlinkat(folderFd, name.c_str(), 0);
                errno = error;
                return std::nullopt;
            }
        }
        ::unlinkat(folderFd, name.c_str(), 0);
        break;
    }
    errno = EEXIST;
    return std::nullopt;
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
    if (isHidden(name, kTemporarySuffix) || isHidden(name, kClaimSuffix)) {
        return std::chrono::seconds(0);
    }
    if (isHidden(name, kNewSuffix)) {
        return kNewGrace;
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
        (lifetime.count() > 0 && status.st_mtime >= std::time(nullptr) - lifetime.count())) {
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
    if (auto file = createLockedThenNamed(folderFd, mode, random)) {
        return file;
    }
    // EEXIST: no free name; anything else the folder refused is told by
    // the second way too.
    if (errno == EEXIST) {
        return std::nullopt;
    }
    return createThenLocked(folderFd, mode, random);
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

namespace {

// Swaps the files that from and to name; false, with errno set, where
// either is missing or the file system cannot.
bool exchange(int folderFd, const std::string& from, const std::string& to) {
    return ::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_EXCHANGE) == 0;
}

// Whether name in folder is a file of another user's.
bool isOthers(int folderFd, const std::string& name) {
    struct stat status {};
    return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           status.st_uid != ::geteuid();
}

// After a rename from from to to, to holds another file than fd's. Another
// user's goes back where it stood; one of the user's own (another download
// of theirs that took the name meanwhile, as a later rename would) stays.
Renamed notOwnAfterRename(int folderFd, const std::string& from, const std::string& to) {
    if (isOthers(folderFd, to)) {
        ::renameat(folderFd, to.c_str(), folderFd, from.c_str());
    }
    return Renamed::NotOwn;
}

Renamed renameWithoutReplacingOwn(int folderFd, const std::string& from, const std::string& to,
                                  int fd) {
    const int error = renameWithoutReplacing(folderFd, from, to);
    if (error != 0) {
        errno = error;
        return error == EEXIST ? Renamed::NameTaken : Renamed::Failed;
    }
    return isStillNamed(folderFd, to, fd) ? Renamed::Done : notOwnAfterRename(folderFd, from, to);
}

// Exchanged rather than replaced, so that where to then holds another
// user's file, a second exchange puts both names back as they were. A
// folder that took to's place meanwhile is never replaced, as renameat(2)
// would not replace it either.
Renamed exchangeOwn(int folderFd, const std::string& from, const std::string& to, int fd) {
    if (!isStillNamed(folderFd, to, fd)) {
        if (isOthers(folderFd, to)) {
            exchange(folderFd, from, to);
        }
        return Renamed::NotOwn;
    }
    struct stat replaced {};
    if (::fstatat(folderFd, from.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(replaced.st_mode)) {
        exchange(folderFd, from, to);
        errno = EISDIR;
        return Renamed::Failed;
    }
    ::unlinkat(folderFd, from.c_str(), 0);  // the file replaced
    return Renamed::Done;
}

Renamed replaceWithOwn(int folderFd, const std::string& from, const std::string& to, int fd) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (exchange(folderFd, from, to)) {
            return exchangeOwn(folderFd, from, to, fd);
        }
        if (errno == ENOENT) {
            // Nothing has the name yet, unless something took it meanwhile.
            const Renamed renamed = renameWithoutReplacingOwn(folderFd, from, to, fd);
            if (renamed != Renamed::NameTaken) {
                return renamed;
            }
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return Renamed::Failed;
        }
        // A file system that cannot exchange: replaced, and a file replaced
        // by another user's rename is lost, but theirs never stays.
        if (::renameat(folderFd, from.c_str(), folderFd, to.c_str()) != 0) {
            return Renamed::Failed;
        }
        return isStillNamed(folderFd, to, fd) ? Renamed::Done
                                              : notOwnAfterRename(folderFd, from, to);
    }
    errno = EBUSY;
    return Renamed::Failed;
}

}  // namespace

Renamed renameOwnFile(int folderFd, const std::string& from, const std::string& to, int fd,
                      Replacing replacing) {
    // Where another's file took the name already, nothing is touched.
    if (!isStillNamed(folderFd, from, fd)) {
        return Renamed::NotOwn;
    }
    return replacing == Replacing::Yes ? replaceWithOwn(folderFd, from, to, fd)
                                       : renameWithoutReplacingOwn(folderFd, from, to, fd);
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

// Stable across builds and machines, which is all a file name needs.
std::string hiddenKey(std::initializer_list<std::string_view> texts) {
    std::uint64_t hash = kFnv1aStart;
    for (const std::string_view text : texts) {
        hash = fnv1a("\xFF", fnv1a(text, hash));  // a byte no UTF-8 text holds separates them
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return key;
}

std::string keptPartName(std::string_view key) {
    return std::string(kPrefix) + std::string(key) + std::string(kPartSuffix);
}

std::string nameClaimName(std::string_view name) {
    return std::string(kPrefix) + hiddenKey({name}) + std::string(kClaimSuffix);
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

namespace {

// The names in the folder open as folderFd; none when it cannot be read.
std::vector<std::string> namesIn(int folderFd) {
    std::vector<std::string> names;
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return names;
    }
    const std::unique_ptr<DIR, DirCloser> folder(::fdopendir(listFd));
    if (!folder) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        names.emplace_back(entry->d_name);
    }
    return names;
}

}  // namespace

void sweepHiddenFiles(int folderFd, std::chrono::seconds keptLifetime) {
    for (const std::string& name : namesIn(folderFd)) {
        if (const auto lifetime = lifetimeOf(name, keptLifetime)) {
            sweepOne(folderFd, name, *lifetime);
        }
    }
}

std::vector<std::string> keptPartNamesIn(int folderFd) {
    std::vector<std::string> names = namesIn(folderFd);
    std::erase_if(names, [](const std::string& name) { return !isKeptPartName(name); });
    return names;
}

}  // namespace download
