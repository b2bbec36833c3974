#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "failures.h"
#include "header_values.h"
#include "login_challenge.h"

namespace download {

// Where an answer's body ends when nothing says: it runs until it ends.
constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();

// What one answer showed, read from its headers once.
struct AnswerSeen {
    long status = 0;
    bool http = false;                              // the redirects, if any, ended at http or https
    std::optional<ContentRange> range;              // a 206's Content-Range
    std::optional<std::uint64_t> unsatisfiedTotal;  // a 416's "bytes */N"
    std::string etag;
    std::string lastModified;
    std::optional<std::uint64_t> length;  // of the body, as announced
    std::string reasonPhrase;
    std::string finalAddress;  // where the redirects, if any, ended
    std::string primaryIp;     // of the server or proxy that answered
    // What a 401 or a 407 asks for, when a user name and password answer it.
    std::optional<LoginChallenge> challenge;
};

AnswerSeen readAnswer(CURL* easy, std::string reasonPhrase);

// What the request asked for.
struct AnswerAsked {
    std::uint64_t from = 0;              // its first byte
    std::optional<std::uint64_t> last;   // its last byte; none: to the end of the file
    bool ranged = false;                 // it asked for a range at all
    std::optional<std::uint64_t> total;  // the file's length, when already known
    std::string validator;               // the version's, sent as If-Range; empty: none
    // Each connection but the first must be given exactly its range of the
    // version the first proved, naming that version and the file's length.
    bool proven = false;
    std::string address;      // as asked for, with any login it carries
    bool login = false;       // it carries one
    bool proxyLogin = false;  // a login went to the proxy
};

// What to do with an answer, decided before a byte of its body is written.
struct Judgement {
    enum class Verdict {
        Whole,             // the whole file from its first byte
        Range,             // the range asked for, of the version asked for
        AllThere,          // every byte is already in the file: its body is not the file's
        WholeFileInstead,  // a range of no use: ask again for the whole file
        StartOver,         // another version: what was saved must go
        Refused,
    };
    Verdict verdict = Verdict::Refused;
    std::uint64_t end = kOpenEnd;        // where the body ends in the file, exclusive
    std::optional<std::uint64_t> total;  // the file's length, when known
    std::string validator;               // of the bytes this answer's body belongs to
    std::optional<Ending> failure;       // why the attempt fails, when it must
};

// A proxy that would not open a tunnel to an https:// server without a
// login the person can give: the failure that asks for it. Nothing when the
// tunnel failed otherwise, or was not asked for.
std::optional<Ending> judgeTunnel(const AnswerAsked& asked, CURL* easy);

// The one place that weighs an answer's status, protocol and headers against
// what its request asked: nothing that could splice two versions, shift bytes
// or save an error page gets through.
Judgement judgeAnswer(const AnswerAsked& asked, const AnswerSeen& seen);

}  // namespace download
