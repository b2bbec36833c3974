#include "failures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "text.h"
#include "trusted_path.h"
#include "user_name.h"

namespace download {

namespace {

struct StatusPhrase {
    long status;
    const char* phrase;
};

// HTTP/2 and later send no reason phrase, so common ones are filled in here.
constexpr std::array<StatusPhrase, 19> kStatusPhrases{{
    {300, "Multiple Choices"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {416, "Range Not Satisfiable"},
    {429, "Too Many Requests"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
}};

bool isTransientStatus(long status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

// When an interruption is tried again.
enum class Retry {
    Never,
    Always,
    // Only once the download holds bytes of a version the server proved:
    // before that, a host that cannot be found or a refused connection is
    // most likely a mistyped address and is told at once; after it, the
    // server or the network went away for a while, and what arrived is
    // worth waiting for.
    OnceProven,
};

// Enough for any realm a server means a person to read.
constexpr std::size_t kLongestRealmBytes = 200;

// Added to the message of every ending that kept a part.
constexpr std::string_view kKeptWording =
    "What has arrived ({kept}) is kept: downloading the same address to the same place again "
    "continues it.";

// What each interruption means. A message names the host where {where}
// stands, and the detail its finder gives where {detail} stands; a file
// problem's names the folder and the file where {folder} and {file} stand,
// and who owns the folder where {owner} stands.
struct Rule {
    Interruption reason;
    Failure kind;
    Retry retried;
    bool mayKeepPart;
    const char* message;
    const char* retryPhrase;  // for a retried one: "...; trying again in 4 s"
    // Told instead when the part could not be kept, where message says it was.
    std::optional<Interruption> withoutPart = std::nullopt;
};

constexpr Rule kRules[] = {
    {Interruption::BadAddress, Failure::BadAddress, Retry::Never, false,
     "The address is not valid: {detail}.", ""},
    {Interruption::RedirectNotAllowed, Failure::UnsupportedProtocol, Retry::Never, false,
     "The server redirected the download to {detail} address, which is not allowed.", ""},
    // A network that drops takes the name lookup, the connection and the
    // secure handshake with it: once bytes of a proven version are here,
    // these are waited out like a lost connection.
    {Interruption::HostNotFound, Failure::HostNotFound, Retry::OnceProven, true,
     "The host name {where} could not be found.", "The host name could not be found"},
    {Interruption::ProxyNotFound, Failure::HostNotFound, Retry::OnceProven, true,
     "The proxy server could not be found.", "The proxy server could not be found"},
    {Interruption::CouldNotConnect, Failure::ConnectionFailed, Retry::OnceProven, true,
     "Could not connect to {where}: {detail}.", "Could not connect: {detail}"},
    {Interruption::CertificateRefused, Failure::CertificateRefused, Retry::Never, false,
     "The server's certificate was refused: {detail}.", ""},
    {Interruption::CertificatesUnreadable, Failure::CertificateRefused, Retry::Never, false,
     "The list of trusted certificates could not be read: {detail}.", ""},
    {Interruption::SecureConnectionFailed, Failure::ConnectionFailed, Retry::OnceProven, true,
     "A secure connection to {where} could not be set up: {detail}.",
     "No secure connection could be set up"},
    {Interruption::PlainHttpAnswer, Failure::PlainHttpAnswer, Retry::Never, false,
     "The server at {where} answered in plain HTTP, without encryption, so no secure "
     "connection could be set up.",
     ""},
    {Interruption::TooManyRedirects, Failure::TooManyRedirects, Retry::Never, false,
     "The server redirected the download more than {detail} times.", ""},
    {Interruption::LoginNeeded, Failure::LoginNeeded, Retry::Never, false,
     "The server {where} asks for a user name and password.", ""},
    {Interruption::LoginRefused, Failure::LoginRefused, Retry::Never, false,
     "The server {where} did not accept the user name and password.", ""},
    {Interruption::ProxyLoginNeeded, Failure::LoginNeeded, Retry::Never, false,
     "The proxy server {where} asks for a user name and password.", ""},
    {Interruption::ProxyLoginRefused, Failure::LoginRefused, Retry::Never, false,
     "The proxy server {where} did not accept the user name and password.", ""},
    {Interruption::AccessRefused, Failure::ServerAnswered, Retry::Never, false,
     "The server refused access to the file.", ""},
    {Interruption::NoSuchFile, Failure::ServerAnswered, Retry::Never, false,
     "The server has no file at this address.", ""},
    {Interruption::ServerRefused, Failure::ServerAnswered, Retry::Never, false,
     "The server answered {detail}.", ""},
    {Interruption::ServerBusy, Failure::ServerAnswered, Retry::Always, true,
     "The server answered {detail}.", "The server answered {detail}"},
    // libcurl also says "out of memory" of a header larger than it takes (100 KB).
    {Interruption::AnswerTooLarge, Failure::Other, Retry::Never, false,
     "The answer from {where} was too large to take in, or memory ran out.", ""},
    {Interruption::FileUnreadable, Failure::Other, Retry::Never, false,
     "The file could not be read: {detail}.", ""},
    {Interruption::BodyShort, Failure::BodyShort, Retry::Always, true,
     "The connection to {where} closed before the whole file arrived.",
     "The file arrived incomplete"},
    {Interruption::TimedOut, Failure::Stalled, Retry::Always, true,
     "The connection to {where} timed out.", "The connection timed out"},
    {Interruption::Stalled, Failure::Stalled, Retry::Always, true,
     "Nothing arrived from {where} for {detail}.", "The transfer stalled"},
    {Interruption::ConnectionLost, Failure::ConnectionFailed, Retry::Always, true,
     "The connection to {where} was lost: {detail}.", "Connection lost"},
    {Interruption::StoppedSending, Failure::ConnectionFailed, Retry::Always, true,
     "The server stopped sending the rest of the file.",
     "The server stopped sending the rest of the file"},
    // What was saved is dropped already: there is nothing left to keep.
    {Interruption::FileChanged, Failure::BodyShort, Retry::Always, false,
     "The file changed on the server while it was being downloaded.",
     "The file changed on the server"},
    {Interruption::WrongRange, Failure::Other, Retry::Never, false,
     "The server sent a different part of the file than was asked for.", ""},
    {Interruption::MoreThanAnnounced, Failure::Other, Retry::Never, false,
     "The server sent more data than it announced.", ""},
    {Interruption::ChecksumMismatch, Failure::ChecksumMismatch, Retry::Never, false,
     "The file received does not match the {detail} checksum the server sent, so it was not "
     "saved.",
     ""},
    {Interruption::DescribedChecksumMismatch, Failure::ChecksumMismatch, Retry::Never, false,
     "The file received does not match the {detail} checksum its Metalink document gives, so "
     "it was not saved.",
     ""},
    {Interruption::ChecksumsDisagree, Failure::ChecksumMismatch, Retry::Never, false,
     "The server sent two different {detail} checksums for the file, so it was not saved.", ""},
    {Interruption::ChecksumNotComputed, Failure::Other, Retry::Never, false,
     "The checksum the server sent could not be computed.", ""},
    {Interruption::ChecksumUnreadable, Failure::WriteFailed, Retry::Never, false,
     "The file received could not be read back to check its checksum: {detail}.", ""},
    {Interruption::NotTheDescribedFile, Failure::ChecksumMismatch, Retry::Never, false,
     "The file at {where} is not the one its Metalink document describes: it is {detail}.", ""},
    {Interruption::DescriptionUnusable, Failure::Other, Retry::Never, false,
     "The Metalink document from {where} {detail}.", ""},
    {Interruption::CopyTooNear, Failure::Other, Retry::Never, false,
     "The copy at {where} is on this computer or its own network, which a Metalink document "
     "from farther away may not send a download to.",
     ""},
    {Interruption::FileProblem, Failure::WriteFailed, Retry::Never, false, "{detail}", ""},
    {Interruption::DiskFull, Failure::DiskFull, Retry::Never, false,
     "The disk holding the folder {folder} is full.", ""},
    {Interruption::QuotaReached, Failure::DiskFull, Retry::Never, false,
     "Your share of the disk holding the folder {folder} is used up (your disk quota is "
     "reached).",
     ""},
    {Interruption::ReadOnlyDisk, Failure::ReadOnlyDisk, Retry::Never, false,
     "The disk holding the folder {folder} can only be read (it is mounted read-only).", ""},
    {Interruption::WritingRefused, Failure::NotAllowedToWrite, Retry::Never, false,
     "You are not allowed to write in the folder {folder}.", ""},
    {Interruption::OthersFolder, Failure::NotAllowedToWrite, Retry::Never, false,
     "The folder {folder} belongs to {owner}, and you are not allowed to write in it.", ""},
    {Interruption::FileTooLarge, Failure::WriteFailed, Retry::Never, false,
     "The file became too large for the folder {folder}.", ""},
    {Interruption::DestinationIsFolder, Failure::DestinationIsFolder, Retry::Never, false,
     "{file} is a folder.", ""},
    {Interruption::WritingFailed, Failure::WriteFailed, Retry::Never, false,
     "Writing to {file} failed: {detail}.", ""},
    {Interruption::OutOfMemory, Failure::Other, Retry::Never, false,
     "The network library ran out of memory.", ""},
    {Interruption::Cancelled, Failure::Cancelled, Retry::Never, false,
     "The download was cancelled.", ""},
    // What a stop keeps is told as every kept part is (see keeping), so
    // one without a part is told as a cancel.
    {Interruption::Stopped, Failure::Cancelled, Retry::Never, true, "The download was stopped.", "",
     Interruption::Cancelled},
    {Interruption::Other, Failure::Other, Retry::Never, false, "The download failed: {detail}.",
     ""},
};

const Rule& ruleFor(Interruption reason) {
    return *std::find_if(std::begin(kRules), std::end(kRules),
                         [&](const Rule& rule) { return rule.reason == reason; });
}

struct Fill {
    std::string_view placeholder;
    std::string_view text;
};

std::string filledIn(std::string_view wording, std::initializer_list<Fill> fills) {
    std::string text;
    for (std::size_t at = 0; at < wording.size();) {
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

std::string filledIn(std::string_view wording, const InterruptionDetails& details) {
    return filledIn(wording, {{"{where}", details.where.empty() ? "the server" : details.where},
                              {"{detail}", details.detail}});
}

// A folder another user owns, where nobody else may write: a refusal there
// is theirs to lift, not a right the person lacks in a place of their own
// or in one shared with others.
bool isAnotherUsersFolder(const struct stat& folder) {
    return folder.st_uid != ::geteuid() && !othersMayWrite(folder);
}

Interruption fileProblemOf(int error, const std::optional<struct stat>& folder) {
    switch (error) {
        case ENOSPC:
            return Interruption::DiskFull;
        case EDQUOT:
            return Interruption::QuotaReached;
        case EROFS:
            return Interruption::ReadOnlyDisk;
        case EACCES:
        case EPERM:
            return folder && isAnotherUsersFolder(*folder) ? Interruption::OthersFolder
                                                           : Interruption::WritingRefused;
        case EFBIG:
            return Interruption::FileTooLarge;
        case EISDIR:
            return Interruption::DestinationIsFolder;
        default:
            return Interruption::WritingFailed;
    }
}

bool mentions(const char* text, std::string_view word) {
    return text != nullptr && std::string_view(text).find(word) != std::string_view::npos;
}

// OpenSSL's "OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version
// number" says in its last part what a person can read.
std::string_view withoutLibraryCodes(std::string_view text) {
    if (!text.starts_with("OpenSSL/") && text.find("error:") == std::string_view::npos) {
        return text;
    }
    const auto last = text.rfind(':');
    if (last != std::string_view::npos) {
        text.remove_prefix(last + 1);
    }
    while (text.starts_with(' ')) {
        text.remove_prefix(1);
    }
    return text;
}

std::string detail(const char* errorText, CURLcode code) {
    // libcurl's text can quote a server's reply, so it is cleaned like one.
    std::string text = visibleText(withoutLibraryCodes((errorText != nullptr && *errorText != '\0')
                                                           ? errorText
                                                           : curl_easy_strerror(code)),
                                   ' ');
    while (!text.empty() && (text.back() == '\n' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

// libcurl names the refused protocol in quotes: Protocol "file" not supported...
std::string quotedProtocol(const char* errorText) {
    const std::string_view text = errorText != nullptr ? errorText : "";
    const auto open = text.find('"');
    const auto close = open == std::string_view::npos ? open : text.find('"', open + 1);
    if (close == std::string_view::npos) {
        return "an";
    }
    return "a " + std::string(text.substr(open + 1, close - open - 1)) + "://";
}

std::string whyCertificateRefused(const char* errorText, CURLcode code, const std::string& host) {
    if (mentions(errorText, "subject name") || mentions(errorText, "host name")) {
        return "it is not valid for the host name " + host;
    }
    if (mentions(errorText, "issuer") || mentions(errorText, "self-signed") ||
        mentions(errorText, "self signed")) {
        return "it was not issued by a trusted certificate authority";
    }
    if (mentions(errorText, "expired")) {
        return "it has expired";
    }
    return detail(errorText, code);
}

}  // namespace

bool AttemptFailure::retried(bool holdsProvenBytes) const {
    switch (ruleFor(reason).retried) {
        case Retry::Always:
            return true;
        case Retry::OnceProven:
            return holdsProvenBytes;
        case Retry::Never:
            break;
    }
    return false;
}

bool AttemptFailure::mayKeepPart() const {
    return ruleFor(reason).mayKeepPart;
}

AttemptFailure AttemptFailure::withoutPart() const {
    const auto instead = ruleFor(reason).withoutPart;
    return instead ? interrupted(*instead) : *this;
}

Result AttemptFailure::keeping(std::uint64_t keptBytes) const {
    return Result::failure(
        result.kind(),
        result.message() + " " + filledIn(kKeptWording, {{"{kept}", describeSize(keptBytes)}}));
}

std::string AttemptFailure::retryPhrase() const {
    return filledIn(ruleFor(reason).retryPhrase, {{}, retryDetail_});
}

AttemptFailure interrupted(Interruption reason, const InterruptionDetails& details) {
    const Rule& rule = ruleFor(reason);
    return {reason, Result::failure(rule.kind, filledIn(rule.message, details)), details.detail};
}

AttemptFailure interrupted(Interruption reason, Result told) {
    return {reason, std::move(told)};
}

Result fileRefused(int error, int folderFd, const std::string& folder,
                   const std::filesystem::path& file) {
    std::optional<struct stat> status;
    if (struct stat known{}; folderFd >= 0 && ::fstat(folderFd, &known) == 0) {
        status = known;
    }
    const Rule& rule = ruleFor(fileProblemOf(error, status));
    const std::string owner = status ? userName(status->st_uid) : std::string();
    return Result::failure(
        rule.kind,
        filledIn(rule.message,
                 {{"{folder}", folder},
                  {"{file}", file.native()},
                  {"{owner}", owner.empty() ? "another user" : "another user (" + owner + ")"},
                  {"{detail}", std::strerror(error)}}));
}

std::string describeDuration(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    if (count % 1000 == 0) {
        return std::to_string(count / 1000) + " s";
    }
    return std::to_string(count) + " ms";
}

AttemptFailure serverAnswered(long status, const std::string& reasonPhrase) {
    // The server's own phrase is quoted; a known one is the program's own words.
    std::string phrase = serverWords(reasonPhrase);
    if (phrase.empty()) {
        for (const auto& known : kStatusPhrases) {
            if (known.status == status) {
                phrase = known.phrase;
            }
        }
    }
    const std::string answer = std::to_string(status) + (phrase.empty() ? "" : " " + phrase);
    return interrupted(
        isTransientStatus(status) ? Interruption::ServerBusy : Interruption::ServerRefused,
        {{}, answer});
}

AttemptFailure loginFailure(LoginAsked asked, bool given) {
    // The realm is the server's text: shown, never obeyed.
    asked.realm = std::string(utf8Prefix(visibleText(asked.realm, ' '), kLongestRealmBytes));
    const Interruption reason =
        asked.proxy ? (given ? Interruption::ProxyLoginRefused : Interruption::ProxyLoginNeeded)
                    : (given ? Interruption::LoginRefused : Interruption::LoginNeeded);
    AttemptFailure failure = interrupted(reason, {asked.server, {}});
    failure.result = std::move(failure.result).withLoginAsked(std::move(asked));
    return failure;
}

AttemptFailure classifyCurlFailure(CURLcode code, const char* errorText, const std::string& host,
                                   long osError) {
    const auto because = [&](Interruption reason, std::string what = {}) {
        return interrupted(reason, {host, what.empty() ? detail(errorText, code) : what});
    };
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return because(Interruption::BadAddress);
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Typed addresses are checked before connecting, so this is a redirect.
            return because(Interruption::RedirectNotAllowed, quotedProtocol(errorText));
        case CURLE_COULDNT_RESOLVE_HOST:
            return because(Interruption::HostNotFound);
        case CURLE_COULDNT_RESOLVE_PROXY:
            return because(Interruption::ProxyNotFound);
        case CURLE_COULDNT_CONNECT:
            return because(Interruption::CouldNotConnect,
                           osError != 0 ? std::strerror(static_cast<int>(osError)) : "");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return because(
                Interruption::CertificateRefused,
                whyCertificateRefused(errorText, code, host.empty() ? "the server" : host));
        case CURLE_SSL_CACERT_BADFILE:
            return because(Interruption::CertificatesUnreadable);
        case CURLE_SSL_CONNECT_ERROR:
            // OpenSSL's words for a first answer that is not TLS at all.
            if (mentions(errorText, "wrong version number") ||
                mentions(errorText, "packet length too long")) {
                return because(Interruption::PlainHttpAnswer);
            }
            return because(Interruption::SecureConnectionFailed);
        case CURLE_TOO_MANY_REDIRECTS:
            return because(Interruption::TooManyRedirects, std::to_string(kMaxRedirects));
        case CURLE_LOGIN_DENIED:
            return because(Interruption::LoginRefused);
        case CURLE_REMOTE_ACCESS_DENIED:
            return because(Interruption::AccessRefused);
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return because(Interruption::NoSuchFile);
        case CURLE_OUT_OF_MEMORY:
            return because(Interruption::AnswerTooLarge);
        case CURLE_FILE_COULDNT_READ_FILE:
            return because(Interruption::FileUnreadable);
        case CURLE_PARTIAL_FILE:
            return because(Interruption::BodyShort);
        case CURLE_OPERATION_TIMEDOUT:
            return because(Interruption::TimedOut);
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_QUIC_CONNECT_ERROR:
            return because(Interruption::ConnectionLost);
        default:
            return because(Interruption::Other);
    }
}

namespace {

// "mirror a" or "mirrors a, b and c".
std::string mirrorsListed(const std::vector<std::string>& mirrors) {
    std::string named = mirrors.size() == 1 ? "mirror " : "mirrors ";
    for (std::size_t at = 0; at < mirrors.size(); ++at) {
        named += (at == 0 ? "" : at + 1 == mirrors.size() ? " and " : ", ") + mirrors[at];
    }
    return named;
}

}  // namespace

Result withMirrorsNamed(const Result& failure, const std::vector<std::string>& mirrors) {
    if (mirrors.empty()) {
        return failure;
    }
    return Result::failure(failure.kind(), failure.message() + " Parts of it came from the " +
                                               mirrorsListed(mirrors) + ".");
}

Result withMirrorsDisagreeing(const Result& failure, const std::vector<std::string>& mirrors,
                              const std::string& firstServer) {
    if (mirrors.empty()) {
        return failure;
    }
    return Result::failure(failure.kind(), failure.message() + " For parts of it, the " +
                                               mirrorsListed(mirrors) + " sent other bytes than " +
                                               firstServer + ".");
}

std::string mirrorsRefetchedNote(const std::vector<std::string>& mirrors,
                                 const std::string& firstServer) {
    return "The " + mirrorsListed(mirrors) +
           " sent bytes that did not match the file's checksum; they were fetched again from " +
           firstServer + ".";
}

}  // namespace download
