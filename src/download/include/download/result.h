#pragma once

#include <filesystem>
#include <string>

namespace download {

// What went wrong, in terms a window can choose an icon or a wording for.
enum class Failure {
    None,
    BadAddress,
    UnsupportedProtocol,
    HostNotFound,
    ConnectionFailed,
    CertificateRefused,
    ServerAnswered,  // HTTP status 400 and up, or an FTP error reply
    TooManyRedirects,
    BodyShort,
    Stalled,  // nothing received for too long, or a time-out
    FolderMissing,
    NotAllowedToWrite,
    DiskFull,
    DestinationIsFolder,
    NotAFile,  // a named pipe, a device or a socket stands at the destination
    NameTooLong,
    WriteFailed,
    ChecksumMismatch,  // the file differs from the checksum its server sent
    Cancelled,
    Other,
};

// The outcome of one download: success, or a failure kind with one sentence a
// person can read. Messages never contain credentials from the address.
class Result {
  public:
    static Result success(std::filesystem::path savedTo);
    static Result failure(Failure kind, std::string message);

    bool ok() const { return kind_ == Failure::None; }
    Failure kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // Where the file was written (after resolving a folder destination).
    const std::filesystem::path& savedTo() const { return savedTo_; }

  private:
    Failure kind_ = Failure::None;
    std::string message_;
    std::filesystem::path savedTo_;
};

}  // namespace download
