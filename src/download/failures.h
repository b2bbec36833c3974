#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "download/result.h"

namespace download {

constexpr long kMaxRedirects = 20;

// Why an attempt ended without the whole file. What each one means (whether
// it is tried again, whether what arrived may be kept for the next download
// to continue, what the person is told) stands in one table, in failures.cpp.
enum class Interruption {
    BadAddress,
    RedirectNotAllowed,
    HostNotFound,
    ProxyNotFound,
    CouldNotConnect,
    CertificateRefused,
    CertificatesUnreadable,
    SecureConnectionFailed,
    PlainHttpAnswer,  // the server answered a secure connection in plain HTTP
    TooManyRedirects,
    LoginNeeded,  // a server asks for a user name and password
    LoginRefused,
    ProxyLoginNeeded,
    ProxyLoginRefused,
    AccessRefused,
    NoSuchFile,
    ServerRefused,  // a status of 400 and up that waiting will not change
    ServerBusy,     // 408, 429, 500, 502, 503, 504
    AnswerTooLarge,
    FileUnreadable,
    BodyShort,
    TimedOut,
    Stalled,  // nothing arrived for the stall time
    ConnectionLost,
    StoppedSending,  // every connection that fetched this version is gone
    FileChanged,     // a resumed answer was of another version; what was saved is dropped
    WrongRange,
    MoreThanAnnounced,
    ChecksumMismatch,           // the file differs from the checksum its server sent
    DescribedChecksumMismatch,  // the file differs from the checksum its Metalink document gives
    ChecksumsDisagree,          // the server sent two different checksums of one kind
    ChecksumNotComputed,
    ChecksumUnreadable,   // the file could not be read back to prove it
    NotTheDescribedFile,  // its length is not the one a Metalink document told
    DescriptionUnusable,  // the answer is a Metalink document that cannot be followed
    CopyTooNear,          // a described copy is nearer this machine than its document's server
    FileProblem,          // writing, reading back or making room in the destination's folder
    // What the system answered a write, a rename or a new file in the
    // destination's folder; see fileRefused.
    DiskFull,
    QuotaReached,  // the person's share of the disk is used up
    ReadOnlyDisk,
    WritingRefused,
    OthersFolder,  // refused in a folder of another user, who alone may write there
    FileTooLarge,
    DestinationIsFolder,
    WritingFailed,
    OutOfMemory,
    Cancelled,  // by the person: nothing is kept
    Stopped,    // by a quit or a logout: what arrived is kept
    Other,
};

// What a message may name: the host, and the detail its wording takes (a
// status, libcurl's words, a duration, a protocol).
struct InterruptionDetails {
    std::string where;
    std::string detail;
};

// A failed attempt: why, and what the person is told.
struct AttemptFailure {
    AttemptFailure(Interruption why, Result told, std::string retryDetail = {})
        : reason(why), result(std::move(told)), retryDetail_(std::move(retryDetail)) {}

    Interruption reason;
    Result result;

    // Whether trying again may help, where holdsProvenBytes tells whether
    // the download holds bytes of a version the server proved (a strong
    // ETag or a Last-Modified), which a network that came back continues.
    bool retried(bool holdsProvenBytes) const;
    // Whether, once the retries are spent, what arrived may be kept for the
    // next download of the same address to continue.
    bool mayKeepPart() const;
    // What the person is told when the part this may keep could not be
    // kept: the same, but for an ending whose words say that it was.
    AttemptFailure withoutPart() const;
    // What the person is told when keptBytes were kept: this, then what
    // was kept and how to continue it.
    Result keeping(std::uint64_t keptBytes) const;
    // A short phrase for "...; trying again in 4 s".
    std::string retryPhrase() const;

  private:
    std::string retryDetail_;  // what a retry phrase names
};

// The failure for reason, in the table's words.
AttemptFailure interrupted(Interruption reason, const InterruptionDetails& details = {});
// The failure for reason in words of its own: a file problem or a checksum,
// whose message its finder has already made.
AttemptFailure interrupted(Interruption reason, Result told);

// What the person is told when the system refused with error (an errno) to
// write, name or make the download's file, or read it back: folderFd is the
// folder that holds it (-1 for none), whose owner a refusal may name; folder
// and file are as the person named them.
Result fileRefused(int error, int folderFd, const std::string& folder,
                   const std::filesystem::path& file);

// What libcurl's code and error text mean, naming host where it helps;
// osError is the system's errno from the failed connection, if any.
AttemptFailure classifyCurlFailure(CURLcode code, const char* errorText, const std::string& host,
                                   long osError = 0);

// "The server answered 404 Not Found."; tried again for 408, 429, 500, 502,
// 503 and 504.
AttemptFailure serverAnswered(long status, const std::string& reasonPhrase);

// A server or proxy that asks for a user name and password, or did not
// accept the ones it was given; the result tells who asked.
AttemptFailure loginFailure(LoginAsked asked, bool given);

// failure, saying which mirrors brought some of the file, when any did: a
// checksum that fails after mirrors were used may be one of theirs to blame.
Result withMirrorsNamed(const Result& failure, const std::vector<std::string>& mirrors);

// failure, saying which mirrors sent other bytes for parts of the file
// than firstServer (a host) did, when any did.
Result withMirrorsDisagreeing(const Result& failure, const std::vector<std::string>& mirrors,
                              const std::string& firstServer);

// What the person hears of a file that was saved once the bytes mirrors
// sent, which failed its checksum, were fetched again from firstServer.
std::string mirrorsRefetchedNote(const std::vector<std::string>& mirrors,
                                 const std::string& firstServer);

// "4 s", or "250 ms" when it is not a whole number of seconds.
std::string describeDuration(std::chrono::milliseconds duration);

}  // namespace download
