// The table of endings: for every reason a download ends without its file,
// where its cause lies, whether it is tried again, what it keeps, the kind
// the program is told, and the words the person reads.
#include "failures.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "text.h"

namespace download {

namespace {

// When an ending is tried again.
enum class Retry {
    // The first failure is the last: DownloadJob::receive goes straight to ended without looking
    // at how many retries are left.
    Never,
    // Tried again even when no byte has arrived yet, but still bounded: DownloadJob::receive gives
    // up once retry reaches options_.maxRetries.
    Always,
    // Only once the download holds bytes of a version the server proved:
    // before that, a host that cannot be found or a refused connection is
    // most likely a mistyped address and is told at once; after it, the
    // server or the network went away for a while, and what arrived is
    // worth waiting for.
    OnceProven,
};

// Whether, once the retries are spent, what arrived may be kept for the
// next download of the same address to continue.
enum class Keep { Nothing, Part };

// What an ending means. Its message names what its details hold where a
// place stands for it: {where}, {detail}, {folder}, {file}, {owner},
// {address}, {size}, {limit}, {length}, {longest}, {duration}.
struct Rule {
    // Where the cause lies, which is a separate matter from kind: two rows may tell the program
    // the same kind and still differ here.
    Source source;
    // The kind resultOf passes on to the program. Many reasons share one, so the exact reason
    // cannot be recovered from it; only the message tells them apart.
    Failure kind;
    // Not the whole answer for OnceProven, which Ending::retried settles with what the download
    // holds at that moment.
    Retry retried;
    // Part is a permission, not a promise: DownloadJob::keepWhatArrived must still find proven
    // bytes and a known name, and manage to keep the file.
    Keep keeps;
    // A whole sentence, because resultOf may put further sentences after it, each set off by a
    // space.
    const char* message;
    // Has no full stop, since more words follow it while the download waits. Rows made by toldOnce
    // leave it empty.
    const char* retryPhrase = "";  // for a retried one: "...; trying again in 4 s"
    // Told instead when the part could not be kept, where message says it was.
    std::optional<Interruption> withoutPart = std::nullopt;
};

// Most endings are told once and keep nothing.
constexpr Rule toldOnce(Source source, Failure kind, const char* message) {
    // The two members not given here take their defaults: an empty retry phrase, and no other
    // ending to tell in place of this one.
    return {source, kind, Retry::Never, Keep::Nothing, message};
}

// The others are tried again, as retried says, and told in retryPhrase
// while they are.
constexpr Rule triedAgain(Source source, Failure kind, Retry retried, Keep keeps,
                          const char* message, const char* retryPhrase) {
    // withoutPart stays unset, so a retried ending that could not keep its part is told under its
    // own reason and message.
    return {source, kind, retried, keeps, message, retryPhrase};
}

// The table: one row for every reason, which the compiler checks.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr Rule ruleFor(Interruption reason) {
    using enum Interruption;
    using enum Source;
    // There must be no default label here: with one, -Wswitch would no longer report a reason that
    // has no row. The unqualified names come from both Interruption and Source, so an enumerator
    // added to one must not have a name the other uses.
    switch (reason) {
        case AddressEmpty:
            return toldOnce(Person, Failure::BadAddress, "The address is empty.");
        case AddressHasNul:
            return toldOnce(Person, Failure::BadAddress,
                            "The address {address} contains a NUL character.");
        case AddressHasBlanks:
            return toldOnce(
                Person, Failure::BadAddress,
                "The address starts or ends with a blank; remove the blanks and try again.");
        case AddressWithoutProtocol:
            return toldOnce(Person, Failure::BadAddress,
                            "The address {address} does not start with a protocol such as http:// "
                            "or https://.");
        case ProtocolNotTypable:
            return toldOnce(Person, Failure::UnsupportedProtocol,
                            "Addresses starting with {detail}:// cannot be downloaded; use http, "
                            "https, ftp, ftps or file.");
        case AddressInvalid:
            return toldOnce(Person, Failure::BadAddress,
                            "The address {address} is not a valid address.");
        // Here {where} holds what is wrong with the host name. It has to be set, because an empty
        // one is filled in as "the server", which makes no sense in this sentence.
        case HostNameUnusable:
            return toldOnce(Person, Failure::BadAddress,
                            "The address {address} has a host name that cannot be used: {where}.");
        case BadAddress:
            return toldOnce(Person, Failure::BadAddress, "The address is not valid: {detail}.");
        case NoFileNamed:
            return toldOnce(Person, Failure::Other, "No file was named to save to.");
        // Keeps nothing, so DownloadJob::ended never tries to keep a part for it, however much has
        // arrived.
        case Cancelled:
            return toldOnce(Person, Failure::Cancelled, "The download was cancelled.");
        case Stopped: {
            // What a stop keeps is told as every kept part is (see resultOf),
            // so one without a part is told as a cancel.
            Rule stop = toldOnce(Person, Failure::Cancelled, "The download was stopped.");
            // toldOnce set Keep::Nothing. With Part, DownloadJob::ended tries keepWhatArrived
            // first: if that returns 5000, the ending stays Stopped and carries 5000 kept bytes;
            // if it returns 0, withoutPart below takes effect.
            stop.keeps = Keep::Part;
            // This is the Interruption, not the Failure of the same name. Both rows give
            // Failure::Cancelled as their kind, so the swap changes the message and not the kind
            // the program gets.
            stop.withoutPart = Cancelled;
            return stop;
        }

        case RootUnopenable:
            return toldOnce(Disk, Failure::FolderMissing, "/ cannot be opened.");
        case FolderMissing:
            return toldOnce(Disk, Failure::FolderMissing, "The folder {folder} does not exist.");
        // Shares its kind with a folder that does not exist: for the program, either way there is
        // no folder to save into.
        case NotAFolder:
            return toldOnce(Disk, Failure::FolderMissing, "{file} is not a folder.");
        case HolderUnsearchable:
            return toldOnce(Disk, Failure::NotAllowedToWrite,
                            "{file} cannot be opened: the folder that holds it may not be looked "
                            "into.");
        case PathUnopenable:
            return toldOnce(Disk, Failure::NotAllowedToWrite, "{file} cannot be opened.");
        case FolderUnopenable:
            return toldOnce(Disk, Failure::NotAllowedToWrite,
                            "The folder {folder} cannot be opened.");
        case OthersFolderInShared:
            return toldOnce(Disk, Failure::NotAllowedToWrite,
                            "{file} belongs to another user in a folder that others may write, so "
                            "the download does not go into it.");
        case OthersLink:
            return toldOnce(
                Disk, Failure::NotAllowedToWrite,
                "{file} is a symbolic link that belongs to another user, so the download "
                "does not follow it.");
        case LinkInSharedFolder:
            return toldOnce(Disk, Failure::NotAllowedToWrite,
                            "{file} is a symbolic link in a folder that others may write, so the "
                            "download does not follow it.");
        case LinkLeadsNowhere:
            return toldOnce(Disk, Failure::FolderMissing,
                            "{file} is a symbolic link that leads nowhere or in a circle.");
        case OthersFileInShared:
            return toldOnce(Disk, Failure::NotAllowedToWrite,
                            "{file} belongs to another user in a folder that others may write, so "
                            "the download does not replace it.");
        case DestinationIsFolder:
            return toldOnce(Disk, Failure::DestinationIsFolder, "{file} is a folder.");
        case PipeAtDestination:
            return toldOnce(
                Disk, Failure::NotAFile,
                "{file} is a named pipe, not a file, so the download is not saved there.");
        case DeviceAtDestination:
            return toldOnce(Disk, Failure::NotAFile,
                            "{file} is a device, not a file, so the download is not saved there.");
        case SocketAtDestination:
            return toldOnce(Disk, Failure::NotAFile,
                            "{file} is a socket, not a file, so the download is not saved there.");
        case OddFileAtDestination:
            return toldOnce(Disk, Failure::NotAFile,
                            "{file} is something else, not a file, so the download is not saved "
                            "there.");
        // {length} and {longest} are the size and limit of the details written as plain numbers. A
        // size of 300 and a limit of 255 read "is 300 bytes long" and "at most 255 bytes".
        case NameTooLong:
            return toldOnce(
                Disk, Failure::NameTooLong,
                "The file name {file} is {length} bytes long; the folder takes names of "
                "at most {longest} bytes.");
        case NoTemporaryName:
            return toldOnce(Disk, Failure::WriteFailed,
                            "No temporary file could be created in the folder {folder}.");
        // Uses the same two fields as NameTooLong, but through describeSize: size is what the file
        // needs and limit is what the disk has free.
        case NoRoom:
            return toldOnce(
                Disk, Failure::DiskFull,
                "The file needs {size}, but the disk holding the folder {folder} has only "
                "{limit} free.");
        case DestinationBecameLink:
            return toldOnce(Disk, Failure::NotAllowedToWrite,
                            "{file} became a symbolic link during the download, so the download is "
                            "not saved there.");
        case FileTakenAway:
            return toldOnce(Disk, Failure::NotAllowedToWrite,
                            "Another user replaced or moved away the download's file in the folder "
                            "{folder} while it was written, so nothing was saved.");
        case NoFreeName:
            return toldOnce(Disk, Failure::WriteFailed,
                            "The folder {folder} has no free name left for {file}.");
        // Neither tried again nor kept: even bytes of a proven version are given up when the disk
        // fills, because mayKeepPart is false for this row.
        case DiskFull:
            return toldOnce(Disk, Failure::DiskFull,
                            "The disk holding the folder {folder} is full.");
        case QuotaReached:
            return toldOnce(
                Disk, Failure::DiskFull,
                "Your share of the disk holding the folder {folder} is used up (your disk "
                "quota is reached).");
        case ReadOnlyDisk:
            return toldOnce(Disk, Failure::ReadOnlyDisk,
                            "The disk holding the folder {folder} can only be read (it is mounted "
                            "read-only).");
        case WritingRefused:
            return toldOnce(Disk, Failure::NotAllowedToWrite,
                            "You are not allowed to write in the folder {folder}.");
        // The owner's name is optional. With "ann" the text reads "belongs to another user (ann),
        // and you are not"; with an empty owner it is just "another user".
        case OthersFolder:
            return toldOnce(Disk, Failure::NotAllowedToWrite,
                            "The folder {folder} belongs to {owner}, and you are not allowed to "
                            "write in it.");
        case FileTooLarge:
            return toldOnce(Disk, Failure::WriteFailed,
                            "The file became too large for the folder {folder}.");
        // The row supplies the full stop, so the detail must come without one. The same goes for
        // the other rows whose message has a full stop right after {detail}.
        case WritingFailed:
            return toldOnce(Disk, Failure::WriteFailed, "Writing to {file} failed: {detail}.");
        case ChecksumUnreadable:
            return toldOnce(Disk, Failure::WriteFailed,
                            "The file received could not be read back to check its checksum: "
                            "{detail}.");
        case ChecksumNotComputed:
            return toldOnce(Disk, Failure::Other,
                            "The checksum the server sent could not be computed.");
        // The same kind as a refused server certificate, but with Disk as its source: the list
        // that could not be read is on this computer.
        case CertificatesUnreadable:
            return toldOnce(Disk, Failure::CertificateRefused,
                            "The list of trusted certificates could not be read: {detail}.");
        // Disk is also the source of troubles of this computer that have nothing to do with
        // storage, such as memory running out or a missing engine, so it does not prove that a
        // disk is at fault.
        case OutOfMemory:
            return toldOnce(Disk, Failure::Other, "The network library ran out of memory.");
        // No full stop follows {detail} in this row or the next one, so the detail ends the
        // sentence itself.
        case EngineMissing:
            return toldOnce(Disk, Failure::Other,
                            "The download engine could not be loaded: {detail}");
        case EngineFault:
            return toldOnce(Disk, Failure::Other, "The download failed: {detail}");
        // Also the row ruleFor falls back on after the switch, so it must keep a case of its own.
        case UnknownFault:
            return toldOnce(Disk, Failure::Other, "The download failed for an unknown reason.");

        // A network that drops takes the name lookup, the connection and the
        // secure handshake with it: once bytes of a proven version are here,
        // these are waited out like a lost connection.
        case HostNotFound:
            // With nothing received, the first failure ends the download. With received above 0
            // and a validator, the same failure is tried again up to the limit, and the part may
            // then be kept.
            return triedAgain(Network, Failure::HostNotFound, Retry::OnceProven, Keep::Part,
                              "The host name {where} could not be found.",
                              "The host name could not be found");
        case ProxyNotFound:
            return triedAgain(Network, Failure::HostNotFound, Retry::OnceProven, Keep::Part,
                              "The proxy server could not be found.",
                              "The proxy server could not be found");
        case CouldNotConnect:
            return triedAgain(Network, Failure::ConnectionFailed, Retry::OnceProven, Keep::Part,
                              "Could not connect to {where}: {detail}.",
                              "Could not connect: {detail}");
        // The detail is told only in the final message; while the download waits, the shorter
        // phrase leaves it out.
        case SecureConnectionFailed:
            return triedAgain(Network, Failure::ConnectionFailed, Retry::OnceProven, Keep::Part,
                              "A secure connection to {where} could not be set up: {detail}.",
                              "No secure connection could be set up");
        case ProxyLoginNeeded:
            return toldOnce(Network, Failure::LoginNeeded,
                            "The proxy server {where} asks for a user name and password.");
        case ProxyLoginRefused:
            return toldOnce(Network, Failure::LoginRefused,
                            "The proxy server {where} did not accept the user name and password.");
        // Has the same kind as Stalled. The two differ only in wording, so code that looks at the
        // kind treats them alike.
        case TimedOut:
            return triedAgain(Network, Failure::Stalled, Retry::Always, Keep::Part,
                              "The connection to {where} timed out.", "The connection timed out");
        // The details must carry the duration: 30000 ms is told as "for 30 s".
        case Stalled:
            return triedAgain(Network, Failure::Stalled, Retry::Always, Keep::Part,
                              "Nothing arrived from {where} for {duration}.",
                              "The transfer stalled");
        case ConnectionLost:
            return triedAgain(Network, Failure::ConnectionFailed, Retry::Always, Keep::Part,
                              "The connection to {where} was lost: {detail}.", "Connection lost");
        case Other:
            return toldOnce(Network, Failure::Other, "The download failed: {detail}.");

        // The detail brings its own article, because the sentence goes straight on with "address":
        // "an ftp" reads "redirected the download to an ftp address".
        case RedirectNotAllowed:
            return toldOnce(Server, Failure::UnsupportedProtocol,
                            "The server redirected the download to {detail} address, which is not "
                            "allowed.");
        case CertificateRefused:
            return toldOnce(Server, Failure::CertificateRefused,
                            "The server's certificate was refused: {detail}.");
        case PlainHttpAnswer:
            return toldOnce(
                Server, Failure::PlainHttpAnswer,
                "The server at {where} answered in plain HTTP, without encryption, so no "
                "secure connection could be set up.");
        // The detail is the limit as text: "20" reads "more than 20 times".
        case TooManyRedirects:
            return toldOnce(Server, Failure::TooManyRedirects,
                            "The server redirected the download more than {detail} times.");
        case LoginNeeded:
            return toldOnce(Server, Failure::LoginNeeded,
                            "The server {where} asks for a user name and password.");
        case LoginRefused:
            return toldOnce(Server, Failure::LoginRefused,
                            "The server {where} did not accept the user name and password.");
        case AccessRefused:
            return toldOnce(Server, Failure::ServerAnswered,
                            "The server refused access to the file.");
        case NoSuchFile:
            return toldOnce(Server, Failure::ServerAnswered,
                            "The server has no file at this address.");
        case ServerRefused:
            return toldOnce(Server, Failure::ServerAnswered, "The server answered {detail}.");
        // Told in the same words and with the same kind as ServerRefused; what sets it apart is
        // that it is tried again and may keep its part.
        case ServerBusy:
            return triedAgain(Server, Failure::ServerAnswered, Retry::Always, Keep::Part,
                              "The server answered {detail}.", "The server answered {detail}");
        case AnswerTooLarge:
            // libcurl also says "out of memory" of a header larger than it takes (100 KB).
            return toldOnce(Server, Failure::Other,
                            "The answer from {where} was too large to take in, or memory ran out.");
        case FileUnreadable:
            return toldOnce(Server, Failure::Other, "The file could not be read: {detail}.");
        case BodyShort:
            return triedAgain(Server, Failure::BodyShort, Retry::Always, Keep::Part,
                              "The connection to {where} closed before the whole file arrived.",
                              "The file arrived incomplete");
        case StoppedSending:
            return triedAgain(Server, Failure::ConnectionFailed, Retry::Always, Keep::Part,
                              "The server stopped sending the rest of the file.",
                              "The server stopped sending the rest of the file");
        // Retried but keeping nothing: once the retries are spent, DownloadJob::ended skips
        // keepWhatArrived and tells this ending without a part.
        case FileChanged:
            // What was saved is dropped already: there is nothing left to keep.
            return triedAgain(Server, Failure::BodyShort, Retry::Always, Keep::Nothing,
                              "The file changed on the server while it was being downloaded.",
                              "The file changed on the server");
        case WrongRange:
            return toldOnce(Server, Failure::Other,
                            "The server sent a different part of the file than was asked for.");
        case MoreThanAnnounced:
            return toldOnce(Server, Failure::Other, "The server sent more data than it announced.");
        // Never retried by the loop in DownloadJob::receive. Fetching suspect bytes again is the
        // work of provenOrFetchedAgain, which hands out the mismatch only when fetchAgain finds
        // nothing more to do. The detail names the kind of checksum.
        case ChecksumMismatch:
            return toldOnce(
                Server, Failure::ChecksumMismatch,
                "The file received does not match the {detail} checksum the server sent, "
                "so it was not saved.");
        case ChecksumsDisagree:
            return toldOnce(Server, Failure::ChecksumMismatch,
                            "The server sent two different {detail} checksums for the file, so it "
                            "was not saved.");

        // The detail is the rest of the sentence and starts with its verb: "lists no copy" reads
        // "The Metalink document from example.org lists no copy."
        case DescriptionUnusable:
            return toldOnce(Mirror, Failure::Other, "The Metalink document from {where} {detail}.");
        // Size is what the copy at {where} has and limit is what the document says; swapping them
        // would turn the message around.
        case NotTheDescribedFile:
            return toldOnce(
                Mirror, Failure::ChecksumMismatch,
                "The file at {where} is not the one its Metalink document describes: it "
                "is {size}, not {limit}.");
        // The kind is the same as for a checksum the server sent. The source is Mirror here, and
        // the message names the document instead of the server.
        case DescribedChecksumMismatch:
            return toldOnce(Mirror, Failure::ChecksumMismatch,
                            "The file received does not match the {detail} checksum its Metalink "
                            "document gives, so it was not saved.");
        case CopyTooNear:
            return toldOnce(Mirror, Failure::Other,
                            "The copy at {where} is on this computer or its own network, which a "
                            "Metalink document from farther away may not send a download to.");
    }
    // Reached only by a value that is no enumerator, such as one made by a cast. The call goes one
    // level deep, since UnknownFault returns from its own case.
    return ruleFor(UnknownFault);  // no reason is left out: see the pragma above
}
#pragma GCC diagnostic pop

// Added to the message of every ending that kept a part.
constexpr std::string_view kKeptWording =
    "What has arrived ({kept}) is kept: downloading the same address to the same place again "
    "continues it.";

// Added where mirrors brought parts of a file that failed its checksum, and
// where they sent other bytes for them than the first server.
constexpr std::string_view kMirrorsBroughtParts = "Parts of it came from the {mirrors}.";
// {where} is the server the bytes were compared with, taken from MirrorsBlamed::differingFrom and
// not from the details of the ending.
constexpr std::string_view kMirrorsDiffered =
    "For parts of it, the {mirrors} sent other bytes than {where}.";

// One placeholder, braces included, and what replaces it. The placeholder is only a view, so what
// it points to must outlive the Fill; the literals used here do.
struct Fill {
    std::string_view placeholder;
    std::string text;
};

// Goes through the wording once and never looks at text it has put in. An address that contains
// "{file}" therefore comes out as it is and is not filled in a second time. A placeholder that no
// fill names is copied unchanged.
std::string filledIn(std::string_view wording, std::initializer_list<Fill> fills) {
    std::string text;
    // The step is taken in the body, as its length differs: a whole placeholder where one matched,
    // one character otherwise.
    for (std::size_t at = 0; at < wording.size();) {
        // The closing brace is part of what is compared, so no placeholder can be taken for the
        // beginning of a longer one, and the order of the fills does not matter as long as each is
        // listed once.
        const auto fill = std::find_if(fills.begin(), fills.end(), [&](const Fill& candidate) {
            return wording.substr(at).starts_with(candidate.placeholder);
        });
        if (fill != fills.end()) {
            text += fill->text;
            at += fill->placeholder.size();
        } else {
            text += wording[at++];
        }
    }
    return text;
}

// "4 s", or "250 ms" when it is not a whole number of seconds.
std::string describeDuration(std::chrono::milliseconds duration) {
    // 4000 leaves no remainder and gives "4 s"; 1500 leaves 500 and gives "1500 ms", so no
    // fraction is ever rounded away. Zero gives "0 s".
    const auto count = duration.count();
    if (count % 1000 == 0) {
        return std::to_string(count / 1000) + " s";
    }
    return std::to_string(count) + " ms";
}

// Every value is worked out, whether the wording uses it or not, so fields a reason does not set
// must still be fit to format. Size and limit each serve two placeholders, one as a described size
// and one as a plain number.
std::string filledIn(std::string_view wording, const EndingDetails& details) {
    return filledIn(
        wording, {{"{where}", details.where.empty() ? "the server" : details.where},
                  {"{detail}", details.detail},
                  {"{folder}", details.folder},
                  {"{file}", details.file},
                  {"{owner}",
                   details.owner.empty() ? "another user" : "another user (" + details.owner + ")"},
                  {"{address}", details.address},
                  {"{size}", describeSize(details.size)},
                  {"{limit}", describeSize(details.limit)},
                  {"{length}", std::to_string(details.size)},
                  {"{longest}", std::to_string(details.limit)},
                  {"{duration}", describeDuration(details.duration)}});
}

// Returns either nothing or a sentence with its leading space, so resultOf can append it without
// checking.
std::string blamed(const MirrorsBlamed& mirrors) {
    if (mirrors.hosts.empty()) {
        return {};
    }
    // DownloadJob::notSaved gives the first server's host only after a recheck. With hosts a and b
    // and differingFrom c, the text is "For parts of it, the mirrors a and b sent other bytes than
    // c."; without it, "Parts of it came from the mirrors a and b."
    const auto wording = mirrors.differingFrom.empty() ? kMirrorsBroughtParts : kMirrorsDiffered;
    return " " + filledIn(wording, {{"{mirrors}", mirrorsListed(mirrors.hosts)},
                                    {"{where}", mirrors.differingFrom}});
}

}  // namespace

Source Ending::source() const {
    return ruleFor(reason_).source;
}

// Answers only whether the reason deserves another attempt; the caller counts the attempts. The
// argument matters for OnceProven rows alone.
bool Ending::retried(bool holdsProvenBytes) const {
    switch (ruleFor(reason_).retried) {
        case Retry::Always:
            return true;
        case Retry::OnceProven:
            return holdsProvenBytes;
        case Retry::Never:
            break;
    }
    // Never leaves the switch to arrive here. With no default label, the compiler can still warn
    // about a Retry value that is not handled.
    return false;
}

// DownloadJob::ended asks this before it touches the file, so a row that keeps nothing never leads
// to a call of TempFile::keep.
bool Ending::mayKeepPart() const {
    return ruleFor(reason_).keeps == Keep::Part;
}

// An empty string for a reason that is never tried again, since its row has no phrase to fill in.
std::string Ending::retryPhrase() const {
    return filledIn(ruleFor(reason_).retryPhrase, details_);
}

// Where the row names another ending, that one is built from its reason alone: the details, file
// and kept bytes of this one are not carried over. DownloadJob::ended therefore calls forFile
// after this, not before.
Ending Ending::withoutPart() const {
    const auto instead = ruleFor(reason_).withoutPart;
    return instead ? Ending(*instead) : *this;
}

// Like the setters below, it can be called only on an rvalue. A caller holding a const Ending
// copies it first, as in Ending(ending).keeping(kept), and the original stays unchanged. Zero
// means that no part was kept.
Ending Ending::keeping(std::uint64_t keptBytes) && {
    keptBytes_ = keptBytes;
    return std::move(*this);
}

Ending Ending::forFile(std::filesystem::path file) && {
    file_ = std::move(file);
    return std::move(*this);
}

Ending Ending::withLoginAsked(LoginAsked asked) && {
    loginAsked_ = std::move(asked);
    return std::move(*this);
}

// Replaces any mirrors set before. A MirrorsBlamed without hosts is fine and adds nothing to the
// message.
Ending Ending::withMirrorsBlamed(MirrorsBlamed mirrors) && {
    mirrors_ = std::move(mirrors);
    return std::move(*this);
}

// One name gives "mirror a", two give "mirrors a and b", three give "mirrors a, b and c". The list
// should not be empty, as the result would be the bare word "mirrors" and a space; blamed returns
// before it could be.
std::string mirrorsListed(const std::vector<std::string>& mirrors) {
    std::string named = mirrors.size() == 1 ? "mirror " : "mirrors ";
    for (std::size_t at = 0; at < mirrors.size(); ++at) {
        // The test for the first name must come first: a single name is also the last one, and
        // would otherwise be given " and " in front.
        named += (at == 0 ? "" : at + 1 == mirrors.size() ? " and " : ", ") + mirrors[at];
    }
    return named;
}

Result resultOf(const Ending& ending) {
    const Rule rule = ruleFor(ending.reason());
    // The order is fixed: what happened, then the mirrors that may be to blame, then what was
    // kept. Each later sentence brings its own leading space, so one that is left out leaves no
    // gap.
    std::string message = filledIn(rule.message, ending.details()) + blamed(ending.mirrorsBlamed());
    // Goes by the bytes really kept, not by the row's Keep::Part, so the person is not told to
    // continue a part that does not exist.
    if (ending.keptBytes() > 0) {
        message += " " + filledIn(kKeptWording, {{"{kept}", describeSize(ending.keptBytes())}});
    }
    // The file and the kept byte count are also given as values, so the program need not read them
    // out of the message.
    Result result =
        Result::failure(rule.kind, std::move(message)).withFile(ending.file(), ending.keptBytes());
    // Set only where withLoginAsked was called on the ending; the optional has to be checked
    // before it is dereferenced.
    if (ending.loginAsked()) {
        result = std::move(result).withLoginAsked(*ending.loginAsked());
    }
    return result;
}

}  // namespace download
