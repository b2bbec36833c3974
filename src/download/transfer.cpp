#include "transfer.h"

#include <curl/header.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <string_view>

#include "answer.h"
#include "content_disposition.h"
#include "curl_global.h"
#include "header_values.h"
#include "parallel_job.h"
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

bool isHttpScheme(const char* scheme) {
    return scheme != nullptr &&
           (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0);
}

// Detaches the easy handle before either handle is cleaned up, as libcurl requires.
class MultiAttachment {
  public:
    MultiAttachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        curl_multi_add_handle(multi_, easy_);
    }
    ~MultiAttachment() { curl_multi_remove_handle(multi_, easy_); }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;

  private:
    CURLM* multi_;
    CURL* easy_;
};

class Attempt {
  public:
    explicit Attempt(const AttemptContext& context)
        : address_(context.address),
          file_(context.file),
          state_(context.state),
          observer_(context.observer),
          options_(context.options),
          cookies_(context.cookies),
          named_(context.named) {}

    AttemptOutcome run();

  private:
    static std::size_t onHeader(char* data, std::size_t, std::size_t size, void* self);
    static std::size_t onBody(char* data, std::size_t, std::size_t size, void* self);
    std::size_t write(const char* data, std::size_t size);

    void prepareResume();
    std::uint64_t ownRangeEnd() const;
    bool asksOwnRange() const { return rangeEnd_ != 0; }
    void configure();
    CURLcode transfer();
    CURLcode drive();
    void setUpWholeFileRequest();
    bool startBody();
    AnswerAsked asked() const;
    bool dropWhatWasSaved();
    bool checkRoom();
    void tellNames();
    void startOverLater();
    bool expectDigest(unsigned int origin);
    void firstEnded(CURLcode code);
    void checkpoint(std::chrono::steady_clock::time_point now);
    bool handOverLostFirst(CURLcode code);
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

    CurlEasy easy_{curl_easy_init()};
    // Declared after the easy handle and before the job, so that every easy
    // handle leaves the multi handle before either is cleaned up.
    CurlMulti multi_{curl_multi_init()};
    ParallelJob job_{multi_.get(), file_, observer_, options_};
    CurlSlist headers_;
    char errorText_[CURL_ERROR_SIZE] = {};
    std::uint64_t rangeFrom_ = 0;  // non-zero: this request asks for the rest from here
    // Over HTTP the first request asks for a range of its own (exclusive end;
    // 0: all the rest), like every other connection, so that none of them
    // has to be cut short.
    std::uint64_t rangeEnd_ = 0;
    // The answer to that range cannot be built on; the whole file is asked
    // for instead, on the same handle.
    bool wholeFileNeeded_ = false;
    std::string reasonPhrase_;
    std::optional<std::uint64_t> total_;
    // The file offset this response must not write past: the end of its
    // Content-Range, or of the whole file.
    std::uint64_t writeLimit_ = std::numeric_limits<std::uint64_t>::max();
    // The first request ended, or will, without ending the attempt: it
    // reached what other connections fetch, or it broke or went silent and
    // the job fetches the rest of its range.
    bool restIsTheJobs_ = false;
    std::uint64_t activity_ = 0;  // grows with every header line and chunk
    bool bodyStarted_ = false;
    // The server proved that every byte of the file is already in it; the
    // answer's own body is an error page that is not the file's.
    bool allThere_ = false;
    // Why the attempt ends without the file, as soon as that is known; the
    // first reason found wins.
    std::optional<AttemptFailure> failed_;
    std::exception_ptr observerThrew_;
};

std::size_t Attempt::onHeader(char* data, std::size_t, std::size_t size, void* self) {
    auto& attempt = *static_cast<Attempt*>(self);
    ++attempt.activity_;
    const std::string_view line(data, size);
    // Each response of a redirect chain starts with a status line; keep the last one's phrase.
    if (line.starts_with("HTTP/")) {
        attempt.reasonPhrase_ = reasonPhraseOf(line);
    }
    return size;
}

// The hot path: straight from libcurl's buffer to the descriptor, no copy.
std::size_t Attempt::onBody(char* data, std::size_t, std::size_t size, void* self) {
    auto& attempt = *static_cast<Attempt*>(self);
    ++attempt.activity_;
    if (!attempt.bodyStarted_ && !attempt.startBody()) {
        return endTransferEarly(attempt.easy_.get());
    }
    if (attempt.allThere_) {
        return size;
    }
    if (attempt.observer_.stopRequested()) {
        attempt.fail(interrupted(Interruption::Cancelled));
        return endTransferEarly(attempt.easy_.get());
    }
    return attempt.write(data, size);
}

// Writes at the file's offsets up to the end of this response's part: the end
// of its range, or where another connection took over the rest.
std::size_t Attempt::write(const char* data, std::size_t size) {
    const std::uint64_t limit = std::min(writeLimit_, job_.firstEnd());
    const auto allowed =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - state_.received));
    if (!file_.writeAt(state_.received, data, allowed)) {
        failWriting(errno);
        return endTransferEarly(easy_.get());
    }
    state_.digest.feed(state_.received, data, allowed);
    state_.received += allowed;
    job_.firstWrote(allowed);
    observer_.progress(job_.active() ? job_.received() : state_.received, total_);
    if (allowed < size) {
        if (limit < writeLimit_) {
            restIsTheJobs_ = true;
        } else {
            fail(interrupted(Interruption::MoreThanAnnounced));
        }
        return endTransferEarly(easy_.get());
    }
    return size;
}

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
    if (isHttpScheme(address_.scheme.c_str()) &&
        (options_.maxConnections > 1 || !state_.written.empty())) {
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

// Every option in one place.
void Attempt::configure() {
    CURL* easy = easy_.get();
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
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Attempt::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Attempt::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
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
}

// The transfer, and the status of an answer without a body, which no write
// has checked.
CURLcode Attempt::transfer() {
    const CURLcode code = drive();
    if (code == CURLE_OK && !bodyStarted_ && !failed_) {
        startBody();
    }
    return code;
}

// Nothing of the refused answer was written; the same handle asks again,
// for everything, as a download on one connection does.
void Attempt::setUpWholeFileRequest() {
    rangeFrom_ = 0;
    rangeEnd_ = 0;
    wholeFileNeeded_ = false;
    bodyStarted_ = false;
    total_.reset();
    writeLimit_ = std::numeric_limits<std::uint64_t>::max();
    state_.validator.clear();
    state_.total.reset();
    curl_easy_setopt(easy_.get(), CURLOPT_RANGE, nullptr);
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy_.get(), CURLOPT_FORBID_REUSE, 0L);
}

// libcurl's own loop for the first request and the job's extra ones, driven
// here so that a cancel or a stall is noticed within one poll slice even while
// nothing arrives. The stall clock runs from the start of the attempt, so a
// server that accepts the connection and says nothing stalls too; each extra
// request has a stall clock of its own in the job.
CURLcode Attempt::drive() {
    if (!multi_) {
        return CURLE_OUT_OF_MEMORY;
    }
    MultiAttachment attachment(multi_.get(), easy_.get());
    auto lastActivityAt = std::chrono::steady_clock::now();
    std::uint64_t activitySeen = activity_;
    std::optional<CURLcode> firstResult;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
            return CURLE_OUT_OF_MEMORY;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            if (message->easy_handle == easy_.get()) {
                firstResult = message->data.result;
                firstEnded(*firstResult);
            } else {
                job_.finished(message->easy_handle, message->data.result, !firstResult);
            }
        }
        // Once the first request ended well, the others may still be finishing the file.
        const bool firstEndedWell = firstResult && (*firstResult == CURLE_OK || restIsTheJobs_);
        if (firstResult && (!firstEndedWell || job_.idle())) {
            return *firstResult;
        }
        if (observer_.stopRequested()) {
            fail(interrupted(Interruption::Cancelled));
            return CURLE_ABORTED_BY_CALLBACK;
        }
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t activity = firstResult ? job_.activity() : activity_;
        if (activity != activitySeen) {
            activitySeen = activity;
            lastActivityAt = now;
        } else if (now - lastActivityAt >= options_.stallTimeout) {
            if (firstResult || !handOverLostFirst(CURLE_OPERATION_TIMEDOUT)) {
                fail(interrupted(Interruption::Stalled,
                                 {address_.host, describeDuration(options_.stallTimeout)}));
                return CURLE_OPERATION_TIMEDOUT;
            }
            endTransferEarly(easy_.get());
            curl_multi_remove_handle(multi_.get(), easy_.get());  // the silent first request
            firstResult = CURLE_OPERATION_TIMEDOUT;
            lastActivityAt = now;
        }
        job_.turn(!firstResult);
        checkpoint(now);
        curl_multi_poll(multi_.get(), nullptr, 0, kPollSliceMs, nullptr);
    }
}

// What the file holds now, for the record that lets the next download
// continue it should this process die; only for a file of known length and
// a version that can be proven.
void Attempt::checkpoint(std::chrono::steady_clock::time_point now) {
    if (!state_.total || state_.validator.empty() || allThere_) {
        return;
    }
    const std::uint64_t received = job_.active() ? job_.received() : state_.received;
    if (!file_.checkpointDue(received, *state_.total, now)) {
        return;
    }
    KeptRecord record;
    record.received = state_.received;
    record.validator = state_.validator;
    record.total = state_.total;
    record.written = state_.written;
    record.digests = state_.digest.expected();
    if (job_.active()) {
        record.received = std::max(state_.received, job_.unbrokenEnd());
        record.written = job_.writtenAfter(record.received);
    }
    if (record.received > 0) {
        file_.checkpoint(std::move(record), received, now);
    }
}

// The first request ended; when it wrote its range, the job fetches the
// rest of the file.
void Attempt::firstEnded(CURLcode code) {
    if (code == CURLE_OK && job_.active()) {
        job_.firstEnded();
        return;
    }
    handOverLostFirst(code);
}

// A first request that broke or went silent after its body began is one
// lost connection among several: when the job runs, it fetches the rest of
// the first request's range like that of a lost extra request, and the
// download goes on without a retry. True when the job took it over.
bool Attempt::handOverLostFirst(CURLcode code) {
    const bool lost =
        code != CURLE_OK && !restIsTheJobs_ && !failed_ && !observerThrew_ && bodyStarted_;
    if (!lost || !job_.active()) {
        return false;
    }
    job_.firstEnded();
    restIsTheJobs_ = true;
    return true;
}

// A checksum may come in the headers or, after a body sent in chunks, in
// the trailers; it must agree with every other one told for the file.
bool Attempt::expectDigest(unsigned int origin) {
    const auto digest = sentDigest(easy_.get(), origin);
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

void Attempt::tellNames() {
    if (!named_) {
        return;
    }
    ResponseNames names;
    const std::string disposition = responseHeader(easy_.get(), "Content-Disposition");
    if (!disposition.empty()) {
        names.disposition = dispositionFileName(disposition);
    }
    char* effectiveUrl = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    names.finalSegment = lastSegmentOf(effectiveUrl);
    named_(names);
}

// Told before any byte arrives, rather than when the disk is full.
bool Attempt::checkRoom() {
    if (!total_ || *total_ <= state_.received) {
        return true;
    }
    if (auto full = file_.ensureRoomFor(*total_ - state_.received)) {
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

// Decides, once per attempt, whether this body is the file, the rest of it, or refused.
bool Attempt::startBody() {
    bodyStarted_ = true;
    using Verdict = Judgement::Verdict;
    const Judgement judgement = judgeAnswer(asked(), readAnswer(easy_.get(), reasonPhrase_));
    switch (judgement.verdict) {
        case Verdict::WholeFileInstead:
            wholeFileNeeded_ = true;
            return false;
        case Verdict::Refused:
            fail(*judgement.failure);
            return false;
        case Verdict::StartOver:
            startOverLater();
            return false;
        case Verdict::AllThere:
            allThere_ = true;
            state_.written.clear();
            break;
        case Verdict::Whole:
            if (!dropWhatWasSaved()) {
                return false;
            }
            break;
        case Verdict::Range:
            break;
    }
    state_.validator = judgement.validator;
    total_ = judgement.total;
    writeLimit_ = judgement.end;
    // A range that stops short of the end leaves the rest to the next attempt.
    if (judgement.verdict != Verdict::Range || total_) {
        state_.total = total_;
    }
    if (!checkRoom()) {
        return false;
    }
    // A checksum covers the whole file, also when it comes with a range.
    state_.digest.begin(state_.received);
    if (!expectDigest(CURLH_HEADER)) {
        return false;
    }
    try {
        tellNames();
        observer_.phase(Phase::Receiving, nullptr);
    } catch (...) {
        // Exceptions must not unwind through libcurl's C frames; rethrown after it returns.
        observerThrew_ = std::current_exception();
        return false;
    }
    job_.consider(FirstResponse{easy_.get(), state_.received, writeLimit_, total_, state_.validator,
                                cookies_, address_.url, &state_.digest, state_.written});
    return true;
}

// A failure that is tried again waits as long as the server asked (Retry-After).
AttemptOutcome Attempt::withServersWait(AttemptFailure failure) {
    AttemptOutcome outcome;
    if (failure.retried()) {
        curl_off_t retryAfter = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RETRY_AFTER, &retryAfter);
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
// what the job met, then what libcurl says, then whether the file is whole.
AttemptOutcome Attempt::finish(CURLcode code) {
    if (observerThrew_) {
        std::rethrow_exception(observerThrew_);
    }
    if (code == CURLE_OK && !failed_) {
        expectDigest(CURLH_TRAILER);
    }
    if (failed_) {
        return withServersWait(std::move(*failed_));
    }
    if (job_.failure()) {
        return {job_.failure(), std::nullopt};
    }
    if (code != CURLE_OK && !restIsTheJobs_) {
        char* effectiveUrl = nullptr;
        curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &effectiveUrl);
        long osError = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &osError);
        std::string host = hostOf(effectiveUrl);
        return {classifyCurlFailure(code, errorText_, host.empty() ? address_.host : host, osError),
                std::nullopt};
    }
    const bool rangeShort =
        writeLimit_ != std::numeric_limits<std::uint64_t>::max() && state_.received < writeLimit_;
    const bool whole = job_.active() ? job_.received() == *total_
                                     : !rangeShort && (!total_ || state_.received == *total_);
    if (!whole) {
        return {classifyCurlFailure(CURLE_PARTIAL_FILE, nullptr, address_.host), std::nullopt};
    }
    return {};
}

AttemptOutcome Attempt::run() {
    if (!easy_) {
        return {interrupted(Interruption::OutOfMemory), std::nullopt};
    }
    prepareResume();
    if (failed_) {
        return {std::move(failed_), std::nullopt};
    }
    configure();
    CURLcode code = transfer();
    if (wholeFileNeeded_) {
        setUpWholeFileRequest();
        code = transfer();
    }
    AttemptOutcome outcome = finish(code);
    // A retry resumes after every byte that runs on from the start,
    // whichever connection wrote it, and fetches nothing written after that.
    if (job_.active()) {
        state_.received = std::max(state_.received, job_.unbrokenEnd());
        state_.written = job_.writtenAfter(state_.received);
    }
    return outcome;
}

}  // namespace

AttemptOutcome runAttempt(const AttemptContext& context) {
    Attempt attempt(context);
    return attempt.run();
}

}  // namespace download
