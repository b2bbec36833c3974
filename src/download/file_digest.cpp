#include "file_digest.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "temp_file.h"

namespace download {

namespace {

// Large enough that reading back costs no more than hashing, small enough
// that memory stays flat.
constexpr std::size_t kReadBackBytes = 256 * 1024;

const EVP_MD* hashFunction(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::Sha512 ? EVP_sha512() : EVP_sha256();
}

}  // namespace

void FileDigest::startHash() {
    hashedUpTo_ = 0;
    context_.reset(EVP_MD_CTX_new());
    if (context_ &&
        EVP_DigestInit_ex(context_.get(), hashFunction(expected_->algorithm), nullptr) != 1) {
        context_.reset();
    }
}

void FileDigest::begin(std::uint64_t offset, std::optional<ExpectedDigest> expected) {
    if (offset == 0) {
        expected_ = std::move(expected);
        context_.reset();
        hashedUpTo_ = 0;
        if (expected_) {
            startHash();
        }
        return;
    }
    if (!expected) {
        return;  // the checksum told earlier still holds for this version
    }
    const bool sameAlgorithm = expected_ && expected_->algorithm == expected->algorithm;
    expected_ = std::move(expected);
    if (!sameAlgorithm) {
        startHash();  // the saved part is read back at the end
    }
}

void FileDigest::feed(std::uint64_t offset, const char* data, std::size_t size) noexcept {
    if (!context_ || offset != hashedUpTo_) {
        return;
    }
    if (EVP_DigestUpdate(context_.get(), data, size) != 1) {
        context_.reset();
        return;
    }
    hashedUpTo_ += size;
}

std::optional<Result> FileDigest::verify(const TempFile& file) {
    if (!expected_) {
        return std::nullopt;
    }
    if (!context_) {
        startHash();
        if (!context_) {
            return Result::failure(Failure::Other,
                                   "The checksum the server sent could not be computed.");
        }
    }
    std::vector<char> buffer(kReadBackBytes);
    for (;;) {
        const long got = file.readAt(hashedUpTo_, buffer.data(), buffer.size());
        if (got < 0) {
            return Result::failure(Failure::WriteFailed,
                                   std::string("The file received could not be read back to "
                                               "check its checksum: ") +
                                       std::strerror(errno) + ".");
        }
        if (got == 0) {
            break;
        }
        if (EVP_DigestUpdate(context_.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
            return Result::failure(Failure::Other,
                                   "The checksum the server sent could not be computed.");
        }
        hashedUpTo_ += static_cast<std::uint64_t>(got);
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), hash, &size) != 1) {
        return Result::failure(Failure::Other,
                               "The checksum the server sent could not be computed.");
    }
    context_.reset();
    if (expected_->bytes.size() == size && std::memcmp(expected_->bytes.data(), hash, size) == 0) {
        return std::nullopt;
    }
    return Result::failure(Failure::ChecksumMismatch,
                           std::string("The file received does not match the ") +
                               digestName(expected_->algorithm) +
                               " checksum the server sent, so it was not saved.");
}

}  // namespace download
