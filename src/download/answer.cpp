#include "answer.h"

#include "address.h"
#include "curl_global.h"
#include "transfer_failures.h"

namespace download {

namespace {

// If-Range takes only a strong validator: a strong ETag, else Last-Modified.
std::string strongValidator(const AnswerSeen& seen) {
    if (!seen.etag.empty() && !seen.etag.starts_with("W/")) {
        return seen.etag;
    }
    return seen.lastModified;
}

Judgement refused(std::optional<Ending> failure = std::nullopt) {
    Judgement judgement;
    judgement.failure = std::move(failure);
    return judgement;
}

Judgement with(Judgement::Verdict verdict) {
    Judgement judgement;
    judgement.verdict = verdict;
    return judgement;
}

// A 206 is built on only when it begins where asked, of the same version:
// anything else could splice two versions or shift bytes. The first request
// may be given more than it asked; every other must be given exactly its
// range, and every body exactly the length of the range it names: one
// shorter would leave bytes the range claims unwritten, one longer would
// run past it. An answer that names no version or length is taken for the
// one asked, except on a connection that must prove both.
Judgement judgeRange(const AnswerAsked& asked, const AnswerSeen& seen) {
    const auto& range = seen.range;
    if (!range || range->first != asked.from ||
        (asked.proven && asked.last && range->last != *asked.last)) {
        return refused(interrupted(Interruption::WrongRange));
    }
    if (seen.length && *seen.length != range->length()) {
        return refused(interrupted(*seen.length > range->length() ? Interruption::MoreThanAnnounced
                                                                  : Interruption::WrongRange));
    }
    // The validator is an ETag when it is quoted, else a Last-Modified date.
    const std::string& named = asked.validator.starts_with('"') ? seen.etag : seen.lastModified;
    const bool sameValidator =
        asked.validator.empty() || (named.empty() ? !asked.proven : named == asked.validator);
    const bool sameLength =
        range->complete ? !asked.total || *range->complete == *asked.total : !asked.proven;
    if (!sameValidator || !sameLength) {
        return asked.proven ? refused() : with(Judgement::Verdict::StartOver);
    }
    Judgement judgement = with(Judgement::Verdict::Range);
    judgement.end = range->last + 1;
    judgement.total = range->complete ? range->complete : asked.total;
    // Without a validator to hold it to (a range of a file proven by its
    // hashes), the answer's own is the version the other connections ask for.
    judgement.validator =
        asked.from == 0 || asked.validator.empty() ? strongValidator(seen) : asked.validator;
    return judgement;
}

// A continued download whose every byte is already in the file, as after a
// chunked body that lost only its final chunk, asks for a range past the
// end, which the server refuses with 416 and the file's length. With
// If-Range a server refuses so only for the version asked about (any other
// gets the whole file), so that length, where it is exactly what the file
// holds, proves the file whole; the checksums then prove its bytes.
Judgement judgeAllThere(const AnswerAsked& asked, const AnswerSeen& seen) {
    const std::uint64_t length = seen.unsatisfiedTotal.value_or(0);
    const bool otherVersion =
        !seen.etag.empty() && asked.validator.starts_with('"') && seen.etag != asked.validator;
    if (length == 0 || length != asked.from || otherVersion ||
        (asked.total && *asked.total != length)) {
        return refused(serverAnswered(416, seen.reasonPhrase));
    }
    Judgement judgement = with(Judgement::Verdict::AllThere);
    judgement.end = length;
    judgement.total = length;
    judgement.validator = asked.validator;
    return judgement;
}

Judgement judgeWhole(const AnswerSeen& seen) {
    Judgement judgement = with(Judgement::Verdict::Whole);
    judgement.validator = strongValidator(seen);
    return judgement;
}

// Where no range says, the announced length does.
Judgement withLength(Judgement judgement, std::uint64_t from, const AnswerSeen& seen) {
    using Verdict = Judgement::Verdict;
    if (judgement.verdict != Verdict::Whole && judgement.verdict != Verdict::Range) {
        return judgement;
    }
    if (!judgement.total && seen.length) {
        // Both are at most kMaxServerNumber, so the sum cannot overflow.
        judgement.total = from + *seen.length;
        judgement.end = *judgement.total;
    } else if (judgement.verdict == Verdict::Whole && judgement.total) {
        judgement.end = *judgement.total;
    }
    return judgement;
}

// A server or proxy that wants a login the person can give: whom to ask,
// and whether the one it was given was refused. A server that the address
// redirected to gets none of the address's own, so it is asked for one of
// its own address.
Judgement loginWanted(const AnswerAsked& asked, const AnswerSeen& seen) {
    LoginAsked who;
    who.proxy = seen.status == 407;
    who.realm = seen.challenge->realm;
    const bool sameServerAsAsked = sameServer(asked.address, seen.finalAddress);
    who.address =
        redactCredentials(sameServerAsAsked || who.proxy ? asked.address : seen.finalAddress);
    who.server = who.proxy ? seen.primaryIp : hostOf(seen.finalAddress.c_str());
    const bool given = who.proxy ? asked.proxyLogin : asked.login && sameServerAsAsked;
    return refused(loginFailure(std::move(who), given));
}

}  // namespace

AnswerSeen readAnswer(CURL* easy, std::string reasonPhrase) {
    AnswerSeen seen;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &seen.status);
    char* scheme = nullptr;
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
    seen.http = scheme != nullptr && isHttpScheme(scheme);
    const std::string contentRange = responseHeader(easy, "Content-Range");
    seen.range = parseContentRange(contentRange);
    seen.unsatisfiedTotal = parseUnsatisfiedRange(contentRange);
    seen.etag = responseHeader(easy, "ETag");
    seen.lastModified = responseHeader(easy, "Last-Modified");
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) {
        seen.length = static_cast<std::uint64_t>(length);
    }
    seen.reasonPhrase = std::move(reasonPhrase);
    char* text = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &text);
    seen.finalAddress = text != nullptr ? text : "";
    text = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &text);
    seen.primaryIp = text != nullptr ? text : "";
    if (seen.status == 401 || seen.status == 407) {
        seen.challenge = answerableChallenge(responseHeaderLines(
            easy, seen.status == 401 ? "WWW-Authenticate" : "Proxy-Authenticate", CURLH_HEADER));
    }
    return seen;
}

std::optional<Ending> judgeTunnel(const AnswerAsked& asked, CURL* easy) {
    AnswerSeen seen;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &seen.status);
    if (seen.status != 407) {
        return std::nullopt;
    }
    seen.challenge =
        answerableChallenge(responseHeaderLines(easy, "Proxy-Authenticate", CURLH_CONNECT));
    if (!seen.challenge) {
        return std::nullopt;
    }
    char* ip = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
    seen.primaryIp = ip != nullptr ? ip : "";
    return loginWanted(asked, seen).failure;
}

Judgement judgeAnswer(const AnswerAsked& asked, const AnswerSeen& seen) {
    if (asked.proven) {
        return seen.status == 206 ? judgeRange(asked, seen) : refused();
    }
    // A range is of no use when the redirects led away from HTTP, where it
    // would be taken for the whole file, and when the file is empty, so that
    // no range of it exists.
    const bool emptyFile = seen.status == 416 && asked.from == 0;
    if (asked.ranged && asked.last && (!seen.http || emptyFile)) {
        return with(Judgement::Verdict::WholeFileInstead);
    }
    if (!seen.http) {
        return withLength(judgeWhole(seen), 0, seen);
    }
    if (seen.status == 416 && asked.from > 0) {
        return judgeAllThere(asked, seen);
    }
    if (seen.challenge) {
        return loginWanted(asked, seen);
    }
    if (seen.status < 200 || seen.status >= 300) {
        return refused(serverAnswered(seen.status, seen.reasonPhrase));
    }
    if (seen.status != 206) {
        return withLength(judgeWhole(seen), 0, seen);
    }
    Judgement range = withLength(judgeRange(asked, seen), asked.from, seen);
    // The rest of a file after a range of the first request's own can be
    // asked for only with a validator and a total length, which prove that
    // it is of the same version.
    const bool restProvable =
        range.total && (range.end >= *range.total || !range.validator.empty());
    if (range.verdict == Judgement::Verdict::Range && asked.last && !restProvable) {
        return with(Judgement::Verdict::WholeFileInstead);
    }
    return range;
}

}  // namespace download
