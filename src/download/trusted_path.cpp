#include "trusted_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <system_error>

namespace download {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;

bool trusted(const struct stat& link, const fs::path& holder) {
    struct stat folder {};
    const bool ownerKnown = ::lstat(holder.c_str(), &folder) == 0;
    return link.st_uid == ::geteuid() || link.st_uid == 0 ||
           (ownerKnown && link.st_uid == folder.st_uid);
}

void pushFront(std::deque<fs::path>& pending, const fs::path& path) {
    std::deque<fs::path> parts;
    for (const auto& part : path.relative_path()) {
        parts.push_back(part);
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

std::optional<fs::path> readLink(const fs::path& link) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error) {
        return std::nullopt;
    }
    return target;
}

Result untrustedLink(const fs::path& link) {
    return Result::failure(Failure::NotAllowedToWrite,
                           link.string() +
                               " is a symbolic link that belongs to another user, so the download "
                               "does not follow it.");
}

}  // namespace

TrustedPath followTrustedLinks(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = path.is_absolute() ? path : fs::current_path(error) / path;
    std::deque<fs::path> pending;
    pushFront(pending, absolute);
    fs::path resolved = "/";
    int links = 0;
    while (!pending.empty()) {
        const fs::path part = pending.front();
        pending.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path candidate = resolved / part;
        struct stat status {};
        if (::lstat(candidate.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            // What does not exist yet is taken as named; the caller reports it.
            resolved = candidate;
            continue;
        }
        const auto target = readLink(candidate);
        if (++links > kMaxLinks || !target) {
            return {{},
                    Result::failure(Failure::FolderMissing, candidate.string() +
                                                                " is a symbolic link that leads "
                                                                "nowhere or in a circle.")};
        }
        if (!trusted(status, resolved)) {
            return {{}, untrustedLink(candidate)};
        }
        if (target->is_absolute()) {
            resolved = "/";
        }
        pushFront(pending, *target);
    }
    return {resolved, std::nullopt};
}

}  // namespace download
