#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace download {

// What went wrong, in terms a window can choose an icon or a wording for.
// The engine tells every reason a download ends for as one of these.
enum class Failure {
    None,
    BadAddress,
    UnsupportedProtocol,
    HostNotFound,
    ConnectionFailed,
    CertificateRefused,
    PlainHttpAnswer,  // an https:// address whose server answered in plain HTTP
    ServerAnswered,   // HTTP status 400 and up, or an FTP error reply
    TooManyRedirects,
    BodyShort,
    Stalled,  // nothing received for too long, or a time-out
    FolderMissing,
    NotAllowedToWrite,
    DiskFull,      // no room left on the disk, or in the person's share of it
    ReadOnlyDisk,  // the disk holding the folder is mounted read-only
    DestinationIsFolder,
    NotAFile,  // a named pipe, a device or a socket stands at the destination
    NameTooLong,
    WriteFailed,
    ChecksumMismatch,  // the file differs from the checksum its server sent
    LoginNeeded,       // the server (or the proxy) asks for a user name and password
    LoginRefused,      // it did not accept the ones it was given
    Cancelled,
    Other,
};

// Who asked for a user name and password, and for what.
struct LoginAsked {
    std::string server;  // its host name, as a message names it
    std::string realm;   // what the login is for, in the server's words; may be empty
    bool proxy = false;  // the proxy server asked, not the file's server
    // The address to download again with the login the person gives
    // (without credentials): the one typed, or the one its redirects led
    // to when another server asked, where a login for the address's own
    // server never goes.
    std::string address;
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

    // On a failure: the file the download was for, once its name was known.
    const std::filesystem::path& file() const { return file_; }
    // On a failure: how much was kept for the next download of the same
    // address to the same place to continue from; 0 when nothing was.
    std::uint64_t keptBytes() const { return keptBytes_; }
    Result withFile(std::filesystem::path file, std::uint64_t keptBytes = 0) &&;

    // On a success: a sentence the person should still hear, such as a file
    // that was saved but may not survive a power loss; empty when all is well.
    const std::string& note() const { return note_; }
    Result withNote(std::string note) &&;

    // On a LoginNeeded or LoginRefused failure from an HTTP server or proxy:
    // who asked, so that the person can be asked for a login.
    const std::optional<LoginAsked>& loginAsked() const { return loginAsked_; }
    Result withLoginAsked(LoginAsked asked) &&;

    // The same outcome told in other words.
    Result withMessage(std::string message) &&;

  private:
    Failure kind_ = Failure::None;
    std::string message_;
    std::filesystem::path savedTo_;
    std::filesystem::path file_;
    std::uint64_t keptBytes_ = 0;
    std::string note_;
    std::optional<LoginAsked> loginAsked_;
};

}  // namespace download
