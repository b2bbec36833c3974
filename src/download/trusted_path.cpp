#include "trusted_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <system_error>
#include <vector>

#include "file_mode.h"
#include "file_refusal.h"

namespace download {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;

// A folder on the way, opened only to look into it: O_PATH needs no right to
// read it, just as walking the path by name needs none.
struct Step {
    UniqueFd fd;
    struct stat status {};
    fs::path path;
};

bool ownedByPersonOrRoot(const struct stat& status) {
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

bool isSticky(const struct stat& status) {
    return (status.st_mode & S_ISVTX) != 0;
}

Ending refused(Interruption reason, const fs::path& path) {
    return interrupted(reason, {.file = path.string()});
}

void pushFront(std::deque<fs::path>& pending, const fs::path& path) {
    std::deque<fs::path> parts;
    for (const auto& part : path.relative_path()) {
        parts.push_back(part);
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

// The target of the link fd stands for (opened with O_PATH | O_NOFOLLOW),
// read from that very link, not from whatever its name means by now.
std::optional<fs::path> readLink(int fd, std::size_t size) {
    std::string target(size > 0 ? size + 1 : 4096, '\0');
    const ssize_t length = ::readlinkat(fd, "", target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return fs::path(target);
}

class Walk {
  public:
    explicit Walk(const fs::path& absolute) { pushFront(pending_, absolute); }

    TrustedPath run();

  private:
    std::optional<Ending> enterRoot();
    // One component; nothing when the walk goes on.
    std::optional<TrustedPath> step(const std::string& part);
    std::optional<Ending> followLink(const Step& holder, UniqueFd link, const struct stat& status,
                                     const fs::path& path);
    TrustedPath endAt(const std::string& name, const fs::path& path);
    static TrustedPath failed(Ending ending) { return {{}, {}, {}, std::move(ending)}; }

    std::deque<fs::path> pending_;
    std::vector<Step> folders_;  // from the root to the folder reached so far
    int links_ = 0;
};

std::optional<Ending> Walk::enterRoot() {
    Step root{UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), {}, "/"};
    if (!root.fd || ::fstat(root.fd.get(), &root.status) != 0) {
        return interrupted(Interruption::RootUnopenable);
    }
    folders_.clear();
    folders_.push_back(std::move(root));
    return std::nullopt;
}

TrustedPath Walk::run() {
    if (auto refused = enterRoot()) {
        return failed(std::move(*refused));
    }
    while (!pending_.empty()) {
        const std::string part = pending_.front().string();
        pending_.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // Back to the folder this walk came from, which it checked, not
            // to whatever holds that folder by now.
            if (folders_.size() > 1) {
                folders_.pop_back();
            }
            continue;
        }
        if (auto ended = step(part)) {
            return std::move(*ended);
        }
    }
    return endAt({}, folders_.back().path);
}

std::optional<TrustedPath> Walk::step(const std::string& part) {
    const Step& holder = folders_.back();
    const fs::path path = holder.path / part;
    // A trailing separator leaves an empty part, which names nothing.
    const bool last = std::all_of(pending_.begin(), pending_.end(),
                                  [](const fs::path& next) { return next.empty() || next == "."; });
    UniqueFd entry(::openat(holder.fd.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!entry) {
        // A file not made yet, or a name too long for the folder, which the
        // caller tells in its own words.
        if ((errno == ENOENT || errno == ENAMETOOLONG) && last) {
            return endAt(part, path);
        }
        return failed(errno == ENOENT || errno == ENOTDIR
                          ? interrupted(Interruption::FolderMissing, {.folder = path.string()})
                          : refused(Interruption::HolderUnsearchable, path));
    }
    if (::fstat(entry.get(), &status) != 0) {
        return failed(refused(Interruption::PathUnopenable, path));
    }
    if (S_ISLNK(status.st_mode)) {
        if (auto refused = followLink(holder, std::move(entry), status, path)) {
            return failed(std::move(*refused));
        }
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        if (last) {
            return endAt(part, path);
        }
        return failed(refused(Interruption::NotAFolder, path));
    }
    if (othersMayWrite(holder.status) && !ownedByPersonOrRoot(status)) {
        return failed(refused(Interruption::OthersFolderInShared, path));
    }
    folders_.push_back(Step{std::move(entry), status, path});
    return std::nullopt;
}

// The rule the kernel applies in shared sticky folders with
// fs.protected_symlinks, and without the sticky bit no link at all: there
// anyone who may write the folder can rename a link of the person's own
// from elsewhere in it to the name that is walked.
std::optional<Ending> Walk::followLink(const Step& holder, UniqueFd link, const struct stat& status,
                                       const fs::path& path) {
    const bool ownerTrusted = ownedByPersonOrRoot(status) || status.st_uid == holder.status.st_uid;
    if (!ownerTrusted) {
        return refused(Interruption::OthersLink, path);
    }
    if (othersMayWrite(holder.status) && !isSticky(holder.status)) {
        return refused(Interruption::LinkInSharedFolder, path);
    }
    const auto target = readLink(link.get(), static_cast<std::size_t>(status.st_size));
    if (++links_ > kMaxLinks || !target || target->empty()) {
        return refused(Interruption::LinkLeadsNowhere, path);
    }
    if (target->is_absolute()) {
        if (auto refused = enterRoot()) {
            return refused;
        }
    }
    pushFront(pending_, *target);
    return std::nullopt;
}

// The folder reached is opened again for reading, relative to its own
// descriptor, since files are made in it and it is flushed and listed.
TrustedPath Walk::endAt(const std::string& name, const fs::path& path) {
    const Step& reached = folders_.back();
    UniqueFd folder(::openat(reached.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        // A folder the person may not read is no place for their file either.
        return failed(
            errno == EACCES
                ? fileRefused(EACCES, reached.fd.get(), reached.path.string(), reached.path / name)
                : interrupted(Interruption::FolderUnopenable, {.folder = reached.path.string()}));
    }
    return {std::move(folder), name, path, std::nullopt};
}

}  // namespace

TrustedPath openTrustedPath(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = path.is_absolute() ? path : fs::current_path(error) / path;
    return Walk(absolute).run();
}

}  // namespace download
