#include "temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "file_mode.h"
#include "file_refusal.h"

namespace download {

TempFile::Created TempFile::create(const ResolvedDestination& destination, std::string_view address,
                                   CheckpointPace pace) {
    const int folder = destination.folderFd();
    sweepHiddenFiles(folder);
    KeptPart kept(destination, address);
    if (auto taken = kept.takeUp()) {
        const mode_t mode = taken->record.mode;
        return {TempFile(std::move(taken->part), mode, destination, std::move(kept), pace),
                std::nullopt, std::move(taken->record)};
    }
    // Private from its first byte: a descriptor another user opened now
    // would outlive every later change of mode, and the rename.
    auto fresh = createTemporary(folder, 0600);
    if (!fresh) {
        return {
            std::nullopt,
            errno == EEXIST
                ? interrupted(Interruption::NoTemporaryName, {.folder = destination.shownFolder})
                : fileRefused(errno, folder, destination.shownFolder, destination.file),
            std::nullopt};
    }
    return {TempFile(std::move(*fresh), newFileMode(), destination, std::move(kept), pace),
            std::nullopt, std::nullopt};
}

TempFile::TempFile(HiddenFile file, mode_t mode, ResolvedDestination destination, KeptPart kept,
                   CheckpointPace pace)
    : file_(std::move(file)),
      mode_(mode),
      destination_(std::move(destination)),
      kept_(std::move(kept)),
      pace_(pace) {}

TempFile::TempFile(TempFile&& other) noexcept
    : file_{std::move(other.file_.fd), std::exchange(other.file_.name, {})},
      mode_(other.mode_),
      destination_(std::move(other.destination_)),
      kept_(std::move(other.kept_)),
      pace_(other.pace_),
      recordName_(std::move(other.recordName_)),
      firstDueCheckAt_(other.firstDueCheckAt_),
      checkpointsRefused_(other.checkpointsRefused_),
      checkpoints_(std::move(other.checkpoints_)),
      checkpointsAfter_(other.checkpointsAfter_) {}

TempFile::~TempFile() {
    discard();
}

// Removes the file only while its name is still this file's: after a failed
// keep, another download of the same address may have put its part there.
void TempFile::discard() noexcept {
    stopCheckpoints();
    if (!file_.name.empty() && file_.fd && folder() >= 0 &&
        isStillNamed(folder(), file_.name, file_.fd.get())) {
        ::unlinkat(folder(), file_.name.c_str(), 0);
    }
    file_.name.clear();
    file_.fd.reset();
}

bool TempFile::writeAt(std::uint64_t offset, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::pwrite(file_.fd.get(), data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

long TempFile::readAt(std::uint64_t offset, char* data, std::size_t size) const noexcept {
    // The file's bytes end where the checkpoints' slots begin.
    if (checkpointsAfter_) {
        size = offset >= *checkpointsAfter_ ? 0
                                            : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                  size, *checkpointsAfter_ - offset));
    }
    for (;;) {
        const ssize_t got = ::pread(file_.fd.get(), data, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool TempFile::restart() noexcept {
    // No record of the old version may be written over the new one.
    stopCheckpoints();
    checkpointsAfter_.reset();
    return ::ftruncate(file_.fd.get(), 0) == 0;
}

void TempFile::stopCheckpoints() noexcept {
    checkpoints_.reset();
}

// A download short enough never pays for a record: the first is due only
// after the pace's time.
bool TempFile::checkpointDue(std::uint64_t received, std::uint64_t total,
                             std::chrono::steady_clock::time_point now) {
    if (recordName_.empty() || checkpointsRefused_ || pace_.every.count() == 0) {
        return false;
    }
    if (checkpoints_) {
        return checkpoints_->due(received, now);
    }
    if (!firstDueCheckAt_) {
        firstDueCheckAt_ = now;
    }
    return now - *firstDueCheckAt_ >= pace_.every || received >= pace_.bytesFor(total);
}

void TempFile::checkpoint(KeptRecord record, std::uint64_t received,
                          std::chrono::steady_clock::time_point now) {
    if (!record.total || recordName_.empty()) {
        return;
    }
    if (checkpoints_ && checkpoints_->dataEnd() != *record.total) {
        stopCheckpoints();  // another version, of another length
    }
    if (!checkpoints_) {
        // The data's end, where the file is cut before it is saved, whatever
        // comes of the slots. They are cleared before the file has the
        // part's name, under which the next download reads them.
        checkpointsAfter_ = *record.total;
        checkpoints_ = Checkpoints::start(file_.fd.get(), *record.total, pace_);
        if (!checkpoints_ || !kept_.claimName(file_)) {
            stopCheckpoints();
            checkpointsRefused_ = true;
            return;
        }
    }
    record.name = recordName_;
    record.mode = mode_;
    checkpoints_->offer(kept_.completed(std::move(record)), received, now);
}

// The checkpoints' slots after the data go before the file is saved.
std::optional<Ending> TempFile::dropCheckpoints() {
    stopCheckpoints();
    if (checkpointsAfter_ &&
        ::ftruncate(file_.fd.get(), static_cast<off_t>(*checkpointsAfter_)) != 0) {
        return writeFailure(errno);
    }
    checkpointsAfter_.reset();
    return std::nullopt;
}

std::optional<Ending> TempFile::ensureRoomFor(std::uint64_t bytes) const {
    struct statvfs disk {};
    if (::fstatvfs(folder(), &disk) != 0) {
        return std::nullopt;  // unknown: the writes will tell
    }
    const std::uint64_t blocks = disk.f_bavail;
    const std::uint64_t blockSize = disk.f_frsize;
    const std::uint64_t free =
        blockSize != 0 && blocks > UINT64_MAX / blockSize ? UINT64_MAX : blocks * blockSize;
    if (bytes <= free) {
        return std::nullopt;
    }
    return interrupted(Interruption::NoRoom,
                       {.folder = destination_.shownFolder, .size = bytes, .limit = free});
}

// Something may have been put at the destination while the body arrived.
std::optional<Ending> TempFile::takeOverExisting(const std::string& target) {
    struct stat existing {};
    if (::fstatat(folder(), target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(existing.st_mode)) {
        return interrupted(Interruption::DestinationBecameLink,
                           {.file = destination_.file.string()});
    }
    if (auto refused = refuseNonFile(existing, destination_.file)) {
        return refused;
    }
    struct stat holder {};
    if (::fstat(folder(), &holder) == 0) {
        if (auto refused = refuseForeignFile(existing, holder, destination_.file)) {
            return refused;
        }
    }
    mode_ = carryOwnerAndMode(file_.fd.get(), existing);
    return std::nullopt;
}

// Flushed before it gets its name, so a crash cannot leave the destination
// naming a file whose data never reached the disk. It stays open, and so
// locked, until it has its name, so that no sweep takes it for a dead one.
std::optional<Ending> TempFile::flush() {
    if (::fsync(file_.fd.get()) != 0) {
        return writeFailure(errno);
    }
    return std::nullopt;
}

// The saved file's own mode comes only now, with its contents final and on
// the disk, just before it is given its name.
std::optional<Ending> TempFile::flushAndApplyMode() {
    if (auto failure = flush()) {
        return failure;
    }
    if (::fchmod(file_.fd.get(), mode_) != 0) {
        return writeFailure(errno);
    }
    return std::nullopt;
}

std::optional<Ending> TempFile::replace(const std::string& target) {
    if (auto refused = takeOverExisting(target)) {
        return refused;
    }
    if (auto failure = flushAndApplyMode()) {
        return failure;
    }
    switch (renameOwnFile(folder(), file_.name, target, file_.fd.get(), Replacing::Yes)) {
        case Renamed::Done:
            return std::nullopt;
        case Renamed::NotOwn:
            return notOwnFile();
        default:
            return writeFailure(errno);
    }
}

// Anyone who may write a folder without the sticky bit may rename a file of
// their own over the download's while it is written: the download's bytes
// are gone with its name, and the other's file is never saved for them.
Ending TempFile::notOwnFile() const {
    return interrupted(Interruption::FileTakenAway, {.folder = destination_.shownFolder});
}

Outcome TempFile::commit() {
    if (destination_.intoFolder) {
        return saveNumbered(destination_.targetName(), 0);
    }
    if (auto failure = dropCheckpoints()) {
        return *failure;
    }
    if (auto failure = replace(destination_.targetName())) {
        return *failure;
    }
    return saved(destination_.file);
}

Outcome TempFile::commit(const NameClaim& claim) {
    return saveNumbered(claim.base(), claim.number());
}

Outcome TempFile::saveNumbered(const std::string& base, int firstNumber) {
    if (auto failure = dropCheckpoints()) {
        return *failure;
    }
    if (auto failure = flushAndApplyMode()) {
        return *failure;
    }
    bool notOwn = false;
    const auto taken =
        takeNumbered(base, firstNumber, destination_.longestName, [&](const std::string& name) {
            switch (renameOwnFile(folder(), file_.name, name, file_.fd.get(), Replacing::No)) {
                case Renamed::Done:
                    return 0;
                case Renamed::NameTaken:
                    return EEXIST;
                case Renamed::NotOwn:
                    notOwn = true;
                    return ENOENT;  // ends the search
                default:
                    return errno;
            }
        });
    if (notOwn) {
        return notOwnFile();
    }
    if (!taken) {
        return errno == EEXIST ? interrupted(Interruption::NoFreeName,
                                             {.folder = destination_.shownFolder, .file = base})
                               : writeFailure(errno);
    }
    return saved(destination_.savedAs(taken->name));
}

// The file has its name: it is saved whatever the folder's flush says; only
// its name's surviving a power loss is in doubt.
Saved TempFile::saved(const std::filesystem::path& savedTo) {
    file_.name.clear();
    file_.fd.reset();
    return {.to = savedTo, .nameUnconfirmed = ::fsync(folder()) != 0 ? errno : 0};
}

bool TempFile::keep(KeptRecord record) {
    stopCheckpoints();
    record.mode = mode_;
    if (!kept_.keep(file_, record)) {
        return false;  // the destructor removes the part, if it is still this one
    }
    file_.name.clear();  // stays on disk
    file_.fd.reset();
    return true;
}

Ending TempFile::writeFailure(int error) const {
    return fileRefused(error, folder(), destination_.shownFolder, destination_.file);
}

}  // namespace download
