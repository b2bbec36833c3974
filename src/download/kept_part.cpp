#include "kept_part.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace download {

namespace {

bool readExactly(int fd, std::uint64_t offset, std::string& into) {
    return ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(into.size());
}

bool writeExactly(int fd, std::uint64_t offset, const std::string& text) {
    return ::pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(text.size());
}

// The newest whole slot of a part that was being written, whose record
// must describe a file that ends where the slots begin.
std::optional<KeptRecord> readCheckpoint(int fd, std::uint64_t size) {
    if (size < kCheckpointBytes) {
        return std::nullopt;
    }
    const std::uint64_t dataEnd = size - kCheckpointBytes;
    std::optional<Checkpoint> newest;
    for (std::uint64_t slot = 0; slot < 2; ++slot) {
        std::string text(kCheckpointSlotBytes, '\0');
        if (!readExactly(fd, dataEnd + slot * kCheckpointSlotBytes, text)) {
            continue;
        }
        auto checkpoint = parseCheckpointSlot(text);
        if (checkpoint && checkpoint->record.total == dataEnd &&
            (!newest || checkpoint->sequence > newest->sequence)) {
            newest = std::move(checkpoint);
        }
    }
    if (!newest) {
        return std::nullopt;
    }
    return std::move(newest->record);
}

// A kept record ends the part: its text, then a footer with its length,
// right after the received bytes.
std::optional<KeptRecord> readFooterRecord(int fd, std::uint64_t size) {
    std::string footer(kKeptRecordFooterBytes, '\0');
    if (size < footer.size() || !readExactly(fd, size - footer.size(), footer)) {
        return std::nullopt;
    }
    const auto length = keptRecordLength(footer);
    if (!length || size - footer.size() < *length) {
        return std::nullopt;
    }
    std::string text(*length, '\0');
    const std::uint64_t start = size - footer.size() - *length;
    auto record = readExactly(fd, start, text) ? parseKeptRecord(text) : std::nullopt;
    if (!record || record->dataEnd() != start) {
        return std::nullopt;
    }
    return record;
}

}  // namespace

KeptPart::KeptPart(const ResolvedDestination& destination, std::string_view address)
    : folderFd_(destination.folderFd()),
      address_(address),
      partName_(keptPartName(hiddenKey({address, destination.file.native()}))) {}

std::optional<KeptRecord> readKeptRecord(int fd, std::uint64_t size) {
    auto record = readFooterRecord(fd, size);
    return record ? record : readCheckpoint(fd, size);
}

std::optional<KeptRecord> KeptPart::readRecord(int fd, std::uint64_t size) const {
    auto record = readKeptRecord(fd, size);
    if (!record || record->address != address_) {
        return std::nullopt;
    }
    return record;
}

std::optional<KeptPart::TakenUp> KeptPart::takeUp() const {
    UniqueFd part = openOwnFile(folderFd_, partName_, O_RDWR);
    struct stat status {};
    if (!part || !lockHiddenFile(part.get()) || ::fstat(part.get(), &status) != 0) {
        return std::nullopt;
    }
    auto record = readRecord(part.get(), static_cast<std::uint64_t>(status.st_size));
    if (!record) {
        // The person's own, and no download holds it: one that died before
        // its first record, or whose record is torn. Nothing can continue it.
        if (isStillNamed(folderFd_, partName_, part.get())) {
            ::unlinkat(folderFd_, partName_.c_str(), 0);
        }
        return std::nullopt;
    }
    // Under a name of its own, another download of the same address that
    // keeps its part meanwhile cannot swap it for this one.
    auto name = moveToTemporaryName(folderFd_, partName_, part.get());
    if (!name) {
        return std::nullopt;
    }
    if (::ftruncate(part.get(), static_cast<off_t>(record->dataEnd())) != 0) {
        ::unlinkat(folderFd_, name->c_str(), 0);
        return std::nullopt;
    }
    return TakenUp{HiddenFile{std::move(part), std::move(*name)}, std::move(*record)};
}

bool KeptPart::keep(HiddenFile& file, const KeptRecord& record) const {
    const int fd = file.fd.get();
    // What connections wrote past the last range the record names is
    // dropped. Private, since only a part nobody else can write is ever
    // continued.
    // The bytes reach the disk before the record that claims them is written.
    const std::uint64_t end = record.dataEnd();
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0 || ::fdatasync(fd) != 0 ||
        !writeExactly(fd, end, keptRecordTail(record)) || ::fchmod(fd, 0600) != 0 ||
        ::fsync(fd) != 0) {
        return false;
    }
    // Anyone who may write the folder may have renamed a file of their own
    // over the file's name meanwhile: kept is only what the name proves to
    // hold.
    if (file.name == partName_) {
        return isStillNamed(folderFd_, partName_, fd);
    }
    if (renameOwnFile(folderFd_, file.name, partName_, fd, Replacing::Yes) != Renamed::Done) {
        return false;
    }
    file.name = partName_;
    return true;
}

bool KeptPart::claimName(HiddenFile& file) const {
    if (file.name == partName_) {
        return true;
    }
    if (renameOwnFile(folderFd_, file.name, partName_, file.fd.get(), Replacing::No) !=
        Renamed::Done) {
        return false;
    }
    file.name = partName_;
    return true;
}

KeptRecord KeptPart::completed(KeptRecord record) const {
    record.address = address_;
    return record;
}

}  // namespace download
