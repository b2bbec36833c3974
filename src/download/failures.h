#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "download/result.h"

namespace download {

// Why a download ends without its file, from the address the person typed to
// the rename that saves it: one list, grouped by where the cause lies. What
// each one means (where it comes from, whether it is tried again, whether
// what arrived may be kept for the next download to continue, the kind the
// program is told and the words the person reads) stands in one table, in
// failures.cpp, where a reason without its row does not compile.
enum class Interruption {
    // What the person typed, or did.
    AddressEmpty,
    AddressHasNul,
    AddressHasBlanks,
    AddressWithoutProtocol,
    ProtocolNotTypable,
    AddressInvalid,
    HostNameUnusable,
    BadAddress,  // libcurl refused the address
    NoFileNamed,
    Cancelled,  // by the person: nothing is kept
    Stopped,    // by a quit or a logout: what arrived is kept

    // This computer: the destination's folder and file, its disk, its memory.
    RootUnopenable,
    FolderMissing,
    NotAFolder,
    HolderUnsearchable,  // the folder that holds a path may not be looked into
    PathUnopenable,
    FolderUnopenable,
    OthersFolderInShared,  // another user's folder, in a folder that others may write
    OthersLink,            // a symbolic link of another user
    LinkInSharedFolder,    // a link in a folder that others may write, without the sticky bit
    LinkLeadsNowhere,
    OthersFileInShared,  // another user's file at the destination, in a folder others may write
    DestinationIsFolder,
    PipeAtDestination,
    DeviceAtDestination,
    SocketAtDestination,
    OddFileAtDestination,  // neither a file nor any of the above
    NameTooLong,
    NoTemporaryName,  // every name for the download's own file is taken
    NoRoom,           // the disk cannot take the file the server announced
    DestinationBecameLink,
    FileTakenAway,  // another user renamed a file over the download's while it was written
    NoFreeName,     // into a folder: every numbering of the file's name is taken
    // What the system answered a write, a rename or a new file in the
    // destination's folder; see fileRefused.
    DiskFull,
    QuotaReached,  // the person's share of the disk is used up
    ReadOnlyDisk,
    WritingRefused,
    OthersFolder,  // refused in a folder of another user, who alone may write there
    FileTooLarge,
    WritingFailed,
    ChecksumUnreadable,  // the file could not be read back to prove it
    ChecksumNotComputed,
    CertificatesUnreadable,
    OutOfMemory,
    EngineMissing,  // the program could not load the engine
    EngineFault,    // something in the engine failed and said what
    UnknownFault,   // something in the engine failed and said nothing

    // The way to the server.
    HostNotFound,
    ProxyNotFound,
    CouldNotConnect,
    SecureConnectionFailed,
    ProxyLoginNeeded,
    ProxyLoginRefused,
    TimedOut,
    Stalled,  // nothing arrived for the stall time
    ConnectionLost,
    Other,  // what libcurl says, where nothing above fits

    // What the address's server answered or sent.
    RedirectNotAllowed,
    CertificateRefused,
    PlainHttpAnswer,  // the server answered a secure connection in plain HTTP
    TooManyRedirects,
    LoginNeeded,  // a server asks for a user name and password
    LoginRefused,
    AccessRefused,
    NoSuchFile,
    ServerRefused,  // a status of 400 and up that waiting will not change
    ServerBusy,     // 408, 429, 500, 502, 503, 504
    AnswerTooLarge,
    FileUnreadable,
    BodyShort,
    StoppedSending,  // every connection that fetched this version is gone
    FileChanged,     // a resumed answer was of another version; what was saved is dropped
    WrongRange,
    MoreThanAnnounced,
    ChecksumMismatch,   // the file differs from the checksum its server sent
    ChecksumsDisagree,  // two checksums of one kind were told for the file

    // A Metalink document, and the copies it or a server names.
    DescriptionUnusable,        // the answer is a Metalink document that cannot be followed
    NotTheDescribedFile,        // its length is not the one the document told
    DescribedChecksumMismatch,  // the file differs from the checksum its document gives
    CopyTooNear,  // a described copy is nearer this machine than its document's server
};

// Where the cause of an ending lies.
enum class Source { Person, Disk, Network, Server, Mirror };

// What an ending's words name, each where its row's message has a place for
// it: {where}, {detail}, and so on. Only facts; the words are the table's.
struct EndingDetails {
    std::string where{};    // the host; "the server" where none is known
    std::string detail{};   // what its finder adds: a status, libcurl's or the system's words
    std::string folder{};   // the folder the download goes into, as the person named it
    std::string file{};     // the file, folder or link the ending is about, as a path
    std::string owner{};    // the login name of the user who owns folder, where known
    std::string address{};  // the address, without its login
    // {size} and {limit} as sizes; {length} and {longest} as counts of bytes.
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
    std::chrono::milliseconds duration{0};  // {duration}
};

// Mirrors that may be to blame for a file that failed its checksum.
struct MirrorsBlamed {
    std::vector<std::string> hosts{};  // empty: none
    // The first server, where the mirrors sent other bytes than it; empty
    // where they only brought parts of the file.
    std::string differingFrom{};
};

// How a download ends without its file: why, what the words name, and what
// the person is told beside them. Made where the reason is found and carried
// unchanged to where the outcome leaves the engine, which alone words it
// (resultOf); whatever is learnt on the way is added, never put in its place.
class Ending {
  public:
    explicit Ending(Interruption reason, EndingDetails details = {})
        : reason_(reason), details_(std::move(details)) {}

    Interruption reason() const { return reason_; }
    const EndingDetails& details() const { return details_; }
    Source source() const;

    // Whether trying again may help, where holdsProvenBytes tells whether
    // the download holds bytes of a version the server proved (a strong
    // ETag or a Last-Modified), which a network that came back continues.
    bool retried(bool holdsProvenBytes) const;
    // Whether, once the retries are spent, what arrived may be kept for the
    // next download of the same address to continue.
    bool mayKeepPart() const;
    // A short phrase for "...; trying again in 4 s".
    std::string retryPhrase() const;

    // The ending told when the part this may keep could not be kept: the
    // same, but for one whose words say that it was.
    Ending withoutPart() const;
    // keptBytes of what arrived were kept, for the next download to continue.
    Ending keeping(std::uint64_t keptBytes) &&;
    // The file the download was for, once its name is known.
    Ending forFile(std::filesystem::path file) &&;
    Ending withLoginAsked(LoginAsked asked) &&;
    Ending withMirrorsBlamed(MirrorsBlamed mirrors) &&;

    std::uint64_t keptBytes() const { return keptBytes_; }
    const std::filesystem::path& file() const { return file_; }
    const std::optional<LoginAsked>& loginAsked() const { return loginAsked_; }
    const MirrorsBlamed& mirrorsBlamed() const { return mirrors_; }

  private:
    Interruption reason_;
    EndingDetails details_;
    std::uint64_t keptBytes_ = 0;
    std::filesystem::path file_;
    std::optional<LoginAsked> loginAsked_;
    MirrorsBlamed mirrors_;
};

// The ending for reason, naming details.
inline Ending interrupted(Interruption reason, EndingDetails details = {}) {
    return Ending(reason, std::move(details));
}

// What the program is told of ending: its kind and the table's words for it.
Result resultOf(const Ending& ending);

// "mirror a" or "mirrors a, b and c", as a message names them.
std::string mirrorsListed(const std::vector<std::string>& mirrors);

}  // namespace download
