#include "kept_part.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>

#include "header_values.h"
#include "unique_fd.h"

namespace download {

namespace {

constexpr std::string_view kPrefix = ".veltrane-";
constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kRecordSuffix = ".record";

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

std::string readAll(int fd) {
    std::string text;
    char buffer[1024];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > 64 * 1024) {
            return {};  // not a record of ours
        }
    }
    return text;
}

std::optional<KeptRecord> parseRecord(const std::string& text) {
    KeptRecord record;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto space = line.find(' ');
        const std::string field = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (field == "address") {
            record.address = value;
        } else if (field == "received") {
            record.received = parseServerNumber(value).value_or(0);
        } else if (field == "validator") {
            record.validator = value;
        } else if (field == "total") {
            record.total = parseServerNumber(value);
        } else if (field == "name") {
            record.name = value;
        }
    }
    if (record.address.empty() || record.validator.empty() || record.name.empty() ||
        record.received == 0) {
        return std::nullopt;
    }
    return record;
}

bool isKeptFile(std::string_view name) {
    return name.starts_with(kPrefix) &&
           (name.ends_with(kPartSuffix) || name.ends_with(kRecordSuffix));
}

}  // namespace

KeptPart::KeptPart(int folderFd, std::string_view address, const std::filesystem::path& destination)
    : folderFd_(folderFd), address_(address) {
    const std::string key = keyOf(address, destination);
    partName_ = std::string(kPrefix) + key + std::string(kPartSuffix);
    recordName_ = std::string(kPrefix) + key + std::string(kRecordSuffix);
}

std::optional<KeptRecord> KeptPart::read() const {
    UniqueFd fd(::openat(folderFd_, recordName_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat part {};
    if (!fd || ::fstatat(folderFd_, partName_.c_str(), &part, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(part.st_mode)) {
        return std::nullopt;
    }
    auto record = parseRecord(readAll(fd.get()));
    if (!record || record->address != address_) {
        return std::nullopt;
    }
    return record;
}

bool KeptPart::write(const KeptRecord& record) const {
    std::string text = "address " + record.address + "\nreceived " +
                       std::to_string(record.received) + "\nvalidator " + record.validator + "\n";
    if (record.total) {
        text += "total " + std::to_string(*record.total) + "\n";
    }
    text += "name " + record.name + "\n";
    const std::string fresh = recordName_ + ".new";
    UniqueFd fd(::openat(folderFd_, fresh.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    const bool written =
        fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd.get()) == 0;
    if (!written || ::renameat(folderFd_, fresh.c_str(), folderFd_, recordName_.c_str()) != 0) {
        ::unlinkat(folderFd_, fresh.c_str(), 0);
        return false;
    }
    return true;
}

void KeptPart::forgetRecord() const {
    ::unlinkat(folderFd_, recordName_.c_str(), 0);
}

void KeptPart::removeStale(int folderFd, std::chrono::seconds maxAge) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return;
    }
    DIR* folder = ::fdopendir(listFd);
    if (folder == nullptr) {
        ::close(listFd);
        return;
    }
    const std::time_t oldest = std::time(nullptr) - maxAge.count();
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        if (isKeptFile(entry->d_name) &&
            ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_mtime < oldest) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

}  // namespace download
