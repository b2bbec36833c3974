#include "name_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "file_name.h"

namespace download {

namespace {

bool nameTaken(int folderFd, const std::string& name) {
    struct stat status {};
    return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Whether a running download holds the claim under claimName. One nobody
// holds was left by a download that died, and goes; another user's, which
// cannot be looked into, is respected.
bool heldByAnother(int folderFd, const std::string& claimName) {
    const UniqueFd fd = openOwnFile(folderFd, claimName, O_RDONLY);
    if (!fd) {
        return nameTaken(folderFd, claimName);
    }
    if (!lockHiddenFile(fd.get())) {
        return true;
    }
    if (isStillNamed(folderFd, claimName, fd.get())) {
        ::unlinkat(folderFd, claimName.c_str(), 0);
    }
    return false;
}

// Gives claim the name claimName; false when another download holds that.
bool take(int folderFd, HiddenFile& claim, const std::string& claimName) {
    // Twice at most: once more after a dead download's claim was removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int error = renameWithoutReplacing(folderFd, claim.name, claimName);
        if (error == 0) {
            claim.name = claimName;
            return true;
        }
        if (error != EEXIST || heldByAnother(folderFd, claimName)) {
            return false;
        }
    }
    return false;
}

void removeHeld(int folderFd, const HiddenFile& claim) {
    // Held under this lock, the name cannot have been given to another's claim.
    if (isStillNamed(folderFd, claim.name, claim.fd.get())) {
        ::unlinkat(folderFd, claim.name.c_str(), 0);
    }
}

}  // namespace

std::optional<NumberedName> takeNumbered(const std::string& base, int firstNumber,
                                         std::size_t longest,
                                         const std::function<int(const std::string&)>& tryName) {
    for (int number = firstNumber; number < kMaxNumberedNames; ++number) {
        std::string candidate = numberedName(base, number, longest);
        const int error = tryName(candidate);
        if (error == 0) {
            return NumberedName{number, std::move(candidate)};
        }
        if (error != EEXIST) {
            errno = error;
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

NameClaim NameClaim::firstFree(const ResolvedDestination& destination, const std::string& name) {
    const int folderFd = destination.folderFd();
    std::optional<HiddenFile> claim = createTemporary(folderFd, S_IRUSR | S_IWUSR);
    const auto free =
        takeNumbered(name, 0, destination.longestName, [&](const std::string& candidate) {
            if (nameTaken(folderFd, candidate)) {
                return EEXIST;
            }
            // Looked at again once held: a download may have saved under it meanwhile.
            const bool held = !claim || (take(folderFd, *claim, nameClaimName(candidate)) &&
                                         !nameTaken(folderFd, candidate));
            return held ? 0 : EEXIST;
        });
    if (free) {
        return NameClaim(folderFd, name, free->number, free->name, std::move(claim));
    }
    if (claim) {
        removeHeld(folderFd, *claim);
    }
    return NameClaim(folderFd, name, 0, name, std::nullopt);  // saving tells the folder is full
}

NameClaim::NameClaim(int folderFd, std::string base, int number, std::string name,
                     std::optional<HiddenFile> claim)
    : folderFd_(folderFd),
      base_(std::move(base)),
      number_(number),
      name_(std::move(name)),
      claim_(std::move(claim)) {}

NameClaim& NameClaim::operator=(NameClaim&& other) noexcept {
    if (this != &other) {
        release();
        folderFd_ = other.folderFd_;
        base_ = std::move(other.base_);
        number_ = other.number_;
        name_ = std::move(other.name_);
        claim_ = std::exchange(other.claim_, std::nullopt);
    }
    return *this;
}

NameClaim::~NameClaim() {
    release();
}

void NameClaim::release() noexcept {
    if (claim_ && claim_->fd) {
        removeHeld(folderFd_, *claim_);
    }
    claim_.reset();
}

}  // namespace download
