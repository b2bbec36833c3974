#include "kept_part.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace download {

namespace {

// Larger than any record a download writes.
constexpr std::size_t kLongestRecord = 64 * 1024;

// FNV-1a: stable across builds and machines, which is all a file name needs.
std::string keyOf(std::string_view address, const std::filesystem::path& destination) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](std::string_view text) {
        for (const char c : text) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        hash = (hash ^ 0xFF) * 1099511628211ull;  // separates the two texts
    };
    mix(address);
    mix(destination.native());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::optional<std::string> readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > kLongestRecord) {
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

bool writeAll(int fd, const std::string& text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
           ::fsync(fd) == 0;
}

}  // namespace

KeptPart::KeptPart(int folderFd, std::string_view address, const std::filesystem::path& destination)
    : folderFd_(folderFd), address_(address) {
    const std::string key = keyOf(address, destination);
    partName_ = keptPartName(key);
    recordName_ = keptRecordName(key);
}

std::optional<KeptRecord> KeptPart::readRecord(const UniqueFd& fd) const {
    const auto text = fd ? readAll(fd.get()) : std::nullopt;
    auto record = text ? parseKeptRecord(*text) : std::nullopt;
    if (!record || record->address != address_) {
        return std::nullopt;
    }
    return record;
}

std::optional<KeptPart::TakenUp> KeptPart::takeUp() const {
    const UniqueFd recordFd = openOwnFile(folderFd_, recordName_, O_RDONLY);
    auto record = readRecord(recordFd);
    if (!record) {
        return std::nullopt;
    }
    UniqueFd part = openOwnFile(folderFd_, partName_, O_RDWR);
    struct stat status {};
    if (!part || !lockHiddenFile(part.get()) || ::fstat(part.get(), &status) != 0 ||
        status.st_ino != record->part ||
        static_cast<std::uint64_t>(status.st_size) < record->received) {
        return std::nullopt;
    }
    if (!isStillNamed(folderFd_, recordName_, recordFd.get()) ||
        ::unlinkat(folderFd_, recordName_.c_str(), 0) != 0) {
        return std::nullopt;
    }
    // Several connections may have written past the unbroken start; only
    // that start is continued, and what lies beyond is fetched again.
    if (::ftruncate(part.get(), static_cast<off_t>(record->received)) != 0) {
        return std::nullopt;
    }
    return TakenUp{HiddenFile{std::move(part), partName_}, std::move(*record)};
}

bool KeptPart::writeRecord(const KeptRecord& record) const {
    auto written = createTemporary(folderFd_, 0600);
    if (!written) {
        return false;
    }
    if (!writeAll(written->fd.get(), formatKeptRecord(record)) ||
        ::renameat(folderFd_, written->name.c_str(), folderFd_, recordName_.c_str()) != 0) {
        ::unlinkat(folderFd_, written->name.c_str(), 0);
        return false;
    }
    // Another download of the same address may have kept its own meanwhile.
    return isStillNamed(folderFd_, recordName_, written->fd.get());
}

bool KeptPart::keep(HiddenFile& file, KeptRecord record) const {
    struct stat status {};
    // Private, since only a part nobody else can write is ever continued.
    if (::fchmod(file.fd.get(), 0600) != 0 || ::fsync(file.fd.get()) != 0 ||
        ::fstat(file.fd.get(), &status) != 0) {
        return false;
    }
    record.part = status.st_ino;
    if (file.name != partName_) {
        if (::renameat(folderFd_, file.name.c_str(), folderFd_, partName_.c_str()) != 0) {
            return false;
        }
        file.name = partName_;
    }
    return writeRecord(record) && isStillNamed(folderFd_, partName_, file.fd.get());
}

}  // namespace download
