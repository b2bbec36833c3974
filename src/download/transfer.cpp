#include "transfer.h"

#include <curl/header.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string_view>

#include "answer.h"
#include "content_disposition.h"
#include "crew.h"
#include "curl_global.h"
#include "header_values.h"
#include "sent_digest.h"

namespace download {

namespace {

constexpr long kReceiveBufferBytes = 512 * 1024;
// How often, at the latest, a quiet transfer looks at cancel and stall, and
// a download with several connections at its speed.
constexpr int kPollSliceMs = 25;
constexpr const char* kTypableProtocols = "http,https,ftp,ftps,file";
constexpr const char* kRedirectProtocols = "http,https,ftp,ftps";
constexpr const char* kUserAgent = "Veltrane/1.0";

bool isHttpScheme(const std::string& scheme) {
    return strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0;
}

// One attempt at the file: its first request, set up here, and the crew of
// connections it leads to. What is left here orchestrates: the loop, a
// cancel, asking for the whole file when a range cannot be built on, and the
// attempt's one end.
class Attempt {
  public:
    explicit Attempt(const AttemptContext& context)
        : address_(context.address),
          file_(context.file),
          state_(context.state),
          observer_(context.observer),
          options_(context.options),
          cookies_(context.cookies),
          named_(context.named),
          crew_(multi_.get(), CrewSetting{file_, observer_, options_, state_.digest, cookies_,
                                          address_.url, address_.host}) {}

    AttemptOutcome run();

  private:
    void prepareResume();
    std::uint64_t ownRangeEnd() const;
    bool asksOwnRange() const { return rangeEnd_ != 0; }
    CurlEasy firstRequest();
    CURLcode drive();
    void setUpWholeFileRequest();
    std::optional<FirstAnswer> judgeFirst(Worker& first);
    AnswerAsked asked() const;
    bool dropWhatWasSaved();
    bool checkRoom(std::optional<std::uint64_t> total);
    void tellNames(CURL* easy);
    void startOverLater();
    bool expectDigest(CURL* easy, unsigned int origin);
    void checkpoint(std::chrono::steady_clock::time_point now);
    AttemptOutcome finish(CURLcode code);
    AttemptOutcome withServersWait(AttemptFailure failure);
    void fail(AttemptFailure failure);
    void failWriting(int error);

    const Address& address_;
    TempFile& file_;
    ResumeState& state_;
    Observer& observer_;
    const Options& options_;
    CURLSH* cookies_;
    const std::function<void(const ResponseNames&)>& named_;

    // Declared before the crew, so that every easy handle leaves the multi
    // handle before it is cleaned up.
    CurlMulti multi_{curl_multi_init()};
    Crew crew_;
    CurlSlist headers_;
    std::uint64_t rangeFrom_ = 0;  // non-zero: this request asks for the rest from here
    // Over HTTP the first request asks for a range of its own (exclusive end;
    // 0: all the rest), like every other connection, so that none of them
    // has to be cut short.
    std::uint64_t rangeEnd_ = 0;
    // The answer to that range cannot be built on; the whole file is asked
    // for instead, on the same handle.
    bool wholeFileNeeded_ = false;
    // The server proved that every byte of the file is already in it.
    bool allThere_ = false;
    // Why the attempt ends without the file, as soon as that is known; the
    // first reason found wins.
    std::optional<AttemptFailure> failed_;
    std::exception_ptr observerThrew_;
};

void Attempt::prepareResume() {
    if (state_.received == 0) {
        // Nothing is saved, so nothing the version about to come must match.
        state_.written.clear();
        state_.validator.clear();
        state_.total.reset();
    } else if (state_.validator.empty()) {
        // Without a validator a range could splice two versions, so start over.
        if (!file_.restart()) {
            failWriting(errno);
        }
        state_.received = 0;
        state_.written.clear();
        return;
    } else {
        rangeFrom_ = state_.received;
        const std::string ifRange = "If-Range: " + state_.validator;
        headers_.reset(curl_slist_append(nullptr, ifRange.c_str()));
    }
    if (isHttpScheme(address_.scheme) && (options_.maxConnections > 1 || !state_.written.empty())) {
        rangeEnd_ = ownRangeEnd();
    }
}

// A slice from where the download stands, and never into bytes written
// before; 0 where that is all the rest of the file anyway.
std::uint64_t Attempt::ownRangeEnd() const {
    std::uint64_t end = rangeFrom_ + std::max<std::uint64_t>(options_.minSliceBytes, 1);
    if (!state_.written.empty()) {
        end = std::min(end, state_.written.front().begin);
    }
    return state_.total && end >= *state_.total ? 0 : end;
}

// The first request, with every option in one place; the other connections
// copy it.
CurlEasy Attempt::firstRequest() {
    CurlEasy request(curl_easy_init());
    CURL* easy = request.get();
    if (easy == nullptr) {
        return request;
    }
    curl_easy_setopt(easy, CURLOPT_URL, address_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kTypableProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A cancel or a time-out during a name lookup must not wait for the
    // resolver thread to finish its lookup; it is left to end on its own.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    // Cookies live in memory for this one download: set along a redirect
    // chain, they go back only to where they belong, and nothing is written.
    curl_easy_setopt(easy, CURLOPT_SHARE, cookies_);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    if (address_.hasLogin) {
        // The scheme the server asks for, among those that need nothing but
        // the typed user name and password.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM);
        // The login is for the host it was typed with, never for one a redirect leads to.
        curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }
    if (!options_.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options_.caFile.c_str());
    }
    if (rangeFrom_ > 0 || asksOwnRange()) {
        const std::string range = std::to_string(rangeFrom_) + "-" +
                                  (asksOwnRange() ? std::to_string(rangeEnd_ - 1) : "");
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());  // libcurl copies strings
    }
    if (rangeFrom_ > 0) {
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
    }
    return request;
}

// Nothing of the refused answer was written; the same handle asks again,
// for everything, as a download on one connection does.
void Attempt::setUpWholeFileRequest() {
    rangeFrom_ = 0;
    rangeEnd_ = 0;
    wholeFileNeeded_ = false;
    state_.validator.clear();
    state_.total.reset();
    CURL* easy = crew_.first().easy();
    curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 0L);
    crew_.first().again();
}

// libcurl's own loop for every connection, driven here so that a cancel or
// a stall is noticed within one poll slice even while nothing arrives.
CURLcode Attempt::drive() {
    if (!multi_) {
        return CURLE_OUT_OF_MEMORY;
    }
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
            return CURLE_OUT_OF_MEMORY;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                crew_.finished(message->easy_handle, message->data.result);
            }
        }
        if (crew_.over() || failed_) {
            if (crew_.first().ending() == Worker::Ending::Stopped) {
                fail(interrupted(Interruption::Cancelled));
            }
            return crew_.first().result().value_or(CURLE_OK);
        }
        if (observer_.stopRequested()) {
            fail(interrupted(Interruption::Cancelled));
            return CURLE_ABORTED_BY_CALLBACK;
        }
        const auto now = std::chrono::steady_clock::now();
        crew_.turn(now);
        checkpoint(now);
        curl_multi_poll(multi_.get(), nullptr, 0, kPollSliceMs, nullptr);
    }
}

// What the file holds now, for the record that lets the next download
// continue it should this process die; only for a file of known length and
// a version that can be proven.
void Attempt::checkpoint(std::chrono::steady_clock::time_point now) {
    const auto unbroken = crew_.unbrokenEnd();
    if (!state_.total || state_.validator.empty() || allThere_ || !unbroken) {
        return;
    }
    if (!file_.checkpointDue(crew_.received(), *state_.total, now)) {
        return;
    }
    KeptRecord record;
    record.received = std::max(state_.received, *unbroken);
    record.validator = state_.validator;
    record.total = state_.total;
    record.written = crew_.writtenAfter(record.received);
    record.digests = state_.digest.expected();
    if (record.received > 0) {
        file_.checkpoint(std::move(record), crew_.received(), now);
    }
}

// A checksum may come in the headers or, after a body sent in chunks, in
// the trailers; it must agree with every other one told for the file.
bool Attempt::expectDigest(CURL* easy, unsigned int origin) {
    const auto digest = sentDigest(easy, origin);
    if (!digest) {
        return true;
    }
    if (auto conflict = state_.digest.expect(*digest)) {
        fail(interrupted(Interruption::ChecksumMismatch, std::move(*conflict)));
        return false;
    }
    return true;
}

// Drops what is saved so far; the retry asks for the whole file again.
void Attempt::startOverLater() {
    if (!file_.restart()) {
        failWriting(errno);
        return;
    }
    state_ = ResumeState{};
    fail(interrupted(Interruption::FileChanged));
}

void Attempt::tellNames(CURL* easy) {
    if (!named_) {
        return;
    }
    ResponseNames names;
    const std::string disposition = responseHeader(easy, "Content-Disposition");
    if (!disposition.empty()) {
        names.disposition = dispositionFileName(disposition);
    }
    char* effectiveUrl = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    names.finalSegment = lastSegmentOf(effectiveUrl);
    named_(names);
}

// Told before any byte arrives, rather than when the disk is full.
bool Attempt::checkRoom(std::optional<std::uint64_t> total) {
    if (!total || *total <= state_.received) {
        return true;
    }
    if (auto full = file_.ensureRoomFor(*total - state_.received)) {
        fail(interrupted(Interruption::FileProblem, std::move(*full)));
        return false;
    }
    return true;
}

// What this request asked for, which its answer is judged against.
AnswerAsked Attempt::asked() const {
    AnswerAsked asked;
    asked.from = rangeFrom_;
    if (asksOwnRange()) {
        asked.last = rangeEnd_ - 1;
    }
    asked.ranged = rangeFrom_ > 0 || asksOwnRange();
    asked.total = state_.total;
    asked.validator = state_.validator;
    return asked;
}

// A full answer to a range request: the resource changed or ranges are
// ignored, so what is already saved is dropped, never spliced.
bool Attempt::dropWhatWasSaved() {
    if (state_.received == 0) {
        return true;
    }
    if (!file_.restart()) {
        failWriting(errno);
        return false;
    }
    state_.received = 0;
    state_.written.clear();
    return true;
}

// Decides, once per attempt, whether the first answer's body is the file,
// the rest of it, or refused; the other connections follow from that.
std::optional<FirstAnswer> Attempt::judgeFirst(Worker& first) {
    using Verdict = Judgement::Verdict;
    const Judgement judgement =
        judgeAnswer(asked(), readAnswer(first.easy(), first.reasonPhrase()));
    switch (judgement.verdict) {
        case Verdict::WholeFileInstead:
            wholeFileNeeded_ = true;
            return std::nullopt;
        case Verdict::Refused:
            fail(*judgement.failure);
            return std::nullopt;
        case Verdict::StartOver:
            startOverLater();
            return std::nullopt;
        case Verdict::AllThere:
            allThere_ = true;
            state_.written.clear();
            break;
        case Verdict::Whole:
            if (!dropWhatWasSaved()) {
                return std::nullopt;
            }
            break;
        case Verdict::Range:
            break;
    }
    state_.validator = judgement.validator;
    // A range that stops short of the end leaves the rest to the next attempt.
    if (judgement.verdict != Verdict::Range || judgement.total) {
        state_.total = judgement.total;
    }
    if (!checkRoom(judgement.total)) {
        return std::nullopt;
    }
    // A checksum covers the whole file, also when it comes with a range.
    state_.digest.begin(state_.received);
    if (!expectDigest(first.easy(), CURLH_HEADER)) {
        return std::nullopt;
    }
    try {
        tellNames(first.easy());
        observer_.phase(Phase::Receiving, nullptr);
    } catch (...) {
        // Exceptions must not unwind through libcurl's C frames; rethrown after it returns.
        observerThrew_ = std::current_exception();
        return std::nullopt;
    }
    return FirstAnswer{state_.received,
                       judgement.end,
                       judgement.total,
                       state_.validator,
                       judgement.verdict == Verdict::Range,
                       allThere_,
                       state_.written};
}

// A failure that is tried again waits as long as the server asked (Retry-After).
AttemptOutcome Attempt::withServersWait(AttemptFailure failure) {
    AttemptOutcome outcome;
    if (failure.retried()) {
        curl_off_t retryAfter = 0;
        curl_easy_getinfo(crew_.first().easy(), CURLINFO_RETRY_AFTER, &retryAfter);
        outcome.retryAfter = retryAfterWait(retryAfter, options_.maxRetryAfter);
    }
    outcome.failure = std::move(failure);
    return outcome;
}

void Attempt::fail(AttemptFailure failure) {
    if (!failed_) {
        failed_ = std::move(failure);
    }
}

void Attempt::failWriting(int error) {
    fail(interrupted(Interruption::FileProblem, file_.writeFailure(error)));
}

// The attempt's end, decided once: the first reason found while it ran, then
// what the crew met, then what libcurl says, then whether the file is whole.
AttemptOutcome Attempt::finish(CURLcode code) {
    if (observerThrew_) {
        std::rethrow_exception(observerThrew_);
    }
    if (code == CURLE_OK && !failed_) {
        expectDigest(crew_.first().easy(), CURLH_TRAILER);
    }
    if (failed_) {
        return withServersWait(std::move(*failed_));
    }
    if (crew_.failure()) {
        return {crew_.failure(), crew_.retryAfter()};
    }
    if (code != CURLE_OK && !crew_.shared()) {
        Worker& first = crew_.first();
        char* effectiveUrl = nullptr;
        curl_easy_getinfo(first.easy(), CURLINFO_EFFECTIVE_URL, &effectiveUrl);
        long osError = 0;
        curl_easy_getinfo(first.easy(), CURLINFO_OS_ERRNO, &osError);
        std::string host = hostOf(effectiveUrl);
        return {classifyCurlFailure(code, first.errorText(), host.empty() ? address_.host : host,
                                    osError),
                std::nullopt};
    }
    const bool whole =
        crew_.total() ? crew_.received() == *crew_.total() : crew_.unbrokenEnd().has_value();
    if (!whole) {
        return {classifyCurlFailure(CURLE_PARTIAL_FILE, nullptr, address_.host), std::nullopt};
    }
    return {};
}

AttemptOutcome Attempt::run() {
    prepareResume();
    if (failed_) {
        return {std::move(failed_), std::nullopt};
    }
    if (!multi_ ||
        !crew_.start(firstRequest(), [this](Worker& first) { return judgeFirst(first); })) {
        return {interrupted(Interruption::OutOfMemory), std::nullopt};
    }
    CURLcode code = drive();
    if (wholeFileNeeded_) {
        setUpWholeFileRequest();
        code = drive();
    }
    AttemptOutcome outcome = finish(code);
    // A retry resumes after every byte that runs on from the start,
    // whichever connection wrote it, and fetches nothing written after that.
    if (const auto unbroken = crew_.unbrokenEnd()) {
        state_.received = std::max(state_.received, *unbroken);
        state_.written = crew_.writtenAfter(state_.received);
    }
    return outcome;
}

}  // namespace

AttemptOutcome runAttempt(const AttemptContext& context) {
    Attempt attempt(context);
    return attempt.run();
}

}  // namespace download
