#include "temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace download {

namespace fs = std::filesystem;

namespace {

// Leaves room for the suffix within the usual 255-byte limit on a name.
constexpr std::size_t kMaxStemBytes = 200;
constexpr int kNameAttempts = 100;

fs::path tempPathFor(const fs::path& destination, std::mt19937& random) {
    std::string stem = destination.filename().string().substr(0, kMaxStemBytes);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kDigits) - 2);
    std::string suffix(8, '0');
    for (auto& c : suffix) {
        c = kDigits[pick(random)];
    }
    return destination.parent_path() / ("." + stem + ".part-" + suffix);
}

std::string folderName(const fs::path& file) {
    const auto folder = file.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

TempFile::Created TempFile::create(const fs::path& destination) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path path = tempPathFor(destination, random);
        // 0666 lets the umask decide, so the saved file looks like any other new file
        // (mkstemp would give 0600).
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return {TempFile(fd, std::move(path), destination), std::nullopt};
        }
        if (errno != EEXIST) {
            const int error = errno;
            TempFile probe(-1, {}, destination);
            return {std::nullopt, probe.writeFailure(error)};
        }
    }
    return {std::nullopt, Result::failure(Failure::WriteFailed,
                                          "No temporary file could be created in the folder " +
                                              folderName(destination) + ".")};
}

TempFile::TempFile(int fd, fs::path path, fs::path destination)
    : fd_(fd), path_(std::move(path)), destination_(std::move(destination)) {}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      destination_(std::move(other.destination_)) {
    other.path_.clear();
}

TempFile::~TempFile() {
    discard();
}

void TempFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

bool TempFile::write(const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool TempFile::restart() noexcept {
    return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

std::optional<Result> TempFile::commit() {
    // Flushed before the rename, so a crash cannot leave the destination naming
    // a file whose data never reached the disk.
    if (::fsync(fd_) != 0) {
        return writeFailure(errno);
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        return writeFailure(errno);
    }
    if (::rename(path_.c_str(), destination_.c_str()) != 0) {
        return writeFailure(errno);
    }
    path_.clear();
    return std::nullopt;
}

Result TempFile::writeFailure(int error) const {
    const std::string folder = folderName(destination_);
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return Result::failure(Failure::DiskFull,
                                   "The disk holding the folder " + folder + " is full.");
        case EACCES:
        case EPERM:
        case EROFS:
            return Result::failure(Failure::NotAllowedToWrite,
                                   "Writing in the folder " + folder + " is not allowed.");
        case EFBIG:
            return Result::failure(Failure::WriteFailed,
                                   "The file became too large for the folder " + folder + ".");
        case EISDIR:
            return Result::failure(Failure::DestinationIsFolder,
                                   destination_.string() + " is a folder.");
        default:
            return Result::failure(
                Failure::WriteFailed,
                "Writing to " + destination_.string() + " failed: " + std::strerror(error) + ".");
    }
}

}  // namespace download
