#include "attempt.h"

#include <curl/header.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <string_view>

#include "curl_global.h"
#include "mirrors.h"
#include "sent_digest.h"
#include "transfer_failures.h"

namespace download {

namespace {

// How often, at the latest, a download whose connections share the file
// looks at their pace, and one that keeps a record of what it holds looks
// whether the record is due: both are measured on the clock, also while
// nothing arrives.
constexpr std::chrono::milliseconds kClockSlice{25};

}  // namespace

void Attempt::prepareResume() {
    // A file a Metalink document describes is proven by its hashes, so the
    // pieces that matched them stay whatever the server's validator says.
    const bool proven = described_ != nullptr;
    if (state_.received == 0 && !(proven && !state_.written.empty())) {
        // Nothing from the first byte on is saved, so nothing can be built
        // on: the ranges written further on go too.
        if (!startOver()) {
            return;
        }
    } else if (state_.validator.empty() && !proven) {
        // Without a validator a range could splice two versions.
        startOver();
        return;
    } else {
        rangeFrom_ = state_.received;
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

// A request that continues a version names it (If-Range), so that a server
// that holds another sends that one whole.
Request Attempt::firstRequest() const {
    AskedBytes bytes{rangeFrom_, std::nullopt};
    if (asksOwnRange()) {
        bytes.end = rangeEnd_;
    }
    return requests_.first(bytes, rangeFrom_ > 0 ? state_.validator : std::string());
}

// Nothing of the refused answer was written; the first connection asks
// again, for everything, as a download on one connection does, so nothing
// saved before can be built on.
void Attempt::askWholeFile() {
    rangeFrom_ = 0;
    rangeEnd_ = 0;
    wholeFileNeeded_ = false;
    if (!startOver()) {
        return;
    }
    Request whole = firstRequest();
    if (!whole) {
        fail(interrupted(Interruption::OutOfMemory));
        return;
    }
    crew_.first().again(std::move(whole));
}

// libcurl's own loop for every connection, driven here so that a stall is
// noticed when its time is up, even while nothing arrives.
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
        if (crew_.over()) {
            if (crew_.first().ending() == Worker::Ending::Stopped) {
                fail(interrupted(Interruption::Cancelled));
            }
            return crew_.first().result().value_or(CURLE_OK);
        }
        if (stop_.stopRequested()) {
            fail(interrupted(Interruption::Cancelled));
            return CURLE_ABORTED_BY_CALLBACK;
        }
        const auto now = std::chrono::steady_clock::now();
        crew_.turn(now);
        checkpoint(now);
        curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(quietWait(now).count()),
                        nullptr);
    }
}

// How long the loop may wait for libcurl while nothing arrives; libcurl
// shortens it for timers of its own. Only the clock's work bounds it: the
// stall clocks, and where connections share the file or a record may come
// due, a slice.
std::chrono::milliseconds Attempt::quietWait(std::chrono::steady_clock::time_point now) const {
    const bool recordMayComeDue =
        state_.total && !state_.validator.empty() && options_.checkpointEvery.count() > 0;
    const auto stall = crew_.untilStalled(now);
    if (crew_.shared() || recordMayComeDue || !stall) {
        return kClockSlice;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*stall);
    return std::clamp(wait, std::chrono::milliseconds(0),
                      std::chrono::milliseconds(std::numeric_limits<int>::max()));
}

// What the file holds now, for the record that lets the next download
// continue it should this process die; only for a file of known length and
// a version that can be proven.
void Attempt::checkpoint(std::chrono::steady_clock::time_point now) {
    const auto unbroken = crew_.unbrokenEnd();
    if (!state_.total || state_.validator.empty() || crew_.allThere() || !unbroken) {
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
        fail(std::move(*conflict));
        return false;
    }
    return true;
}

// A file a Metalink document described must be the one it describes: its
// length, where both are told, before any byte is taken, and its checksums
// at the end, beside any the server sends.
bool Attempt::expectDescribed(std::optional<std::uint64_t> total) {
    if (described_ == nullptr) {
        return true;
    }
    if (described_->size && total && *described_->size != *total) {
        fail(interrupted(Interruption::NotTheDescribedFile,
                         {.where = address_.host, .size = *total, .limit = *described_->size}));
        return false;
    }
    for (const ExpectedDigest& digest : described_->hashes) {
        if (auto conflict = state_.digest.expect(digest, FileDigest::ToldBy::Document)) {
            fail(std::move(*conflict));
            return false;
        }
    }
    return true;
}

// The one way what is known of the file's content is dropped: the content
// goes with it. The file is cut to nothing (and with it any record of it),
// so that no byte written before, of this version or another, can ever be
// saved beside the bytes about to come. False when the file could not be
// cut; the attempt then fails.
bool Attempt::startOver() {
    if (!file_.restart()) {
        failWriting(errno);
        return false;
    }
    state_.received = 0;
    state_.written.clear();
    state_.validator.clear();
    state_.total.reset();
    state_.carried.clear();
    state_.mirrors.clear();
    return true;
}

// Another version: what is saved so far is dropped, and what its server told
// of it; the retry asks for the whole file again.
void Attempt::startOverLater() {
    if (startOver()) {
        state_ = ResumeState{};
        fail(interrupted(Interruption::FileChanged));
    }
}

// Told before any byte arrives, rather than when the disk is full.
bool Attempt::checkRoom(std::optional<std::uint64_t> total) {
    if (!total || *total <= state_.received) {
        return true;
    }
    if (auto full = file_.ensureRoomFor(*total - state_.received)) {
        fail(std::move(*full));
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
    asked.address = address_.url;
    asked.login = address_.hasLogin;
    asked.proxyLogin = options_.proxyLogin.has_value();
    return asked;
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
            state_.written.clear();
            break;
        case Verdict::Whole:
            // The resource changed or ranges are ignored: what is already
            // saved is dropped, never spliced.
            if (!startOver()) {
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
    if (!expectDescribed(judgement.total) || !expectDigest(first.easy(), CURLH_HEADER)) {
        return std::nullopt;
    }
    try {
        if (named_) {
            named_(responseNames(first.easy()));
        }
        observer_.phase(Phase::Receiving, nullptr);
    } catch (...) {
        // Exceptions must not unwind through libcurl's C frames; rethrown after it returns.
        observerThrew_ = std::current_exception();
        return std::nullopt;
    }
    FirstAnswer answer;
    answer.from = state_.received;
    answer.end = judgement.end;
    answer.total = judgement.total;
    answer.validator = state_.validator;
    answer.partial = judgement.verdict == Verdict::Range;
    answer.allThere = judgement.verdict == Verdict::AllThere;
    answer.written = state_.written;
    // Without a checksum of the whole file, nothing would prove a mirror's
    // bytes; and while the first server fetches again what mirrors sent, none
    // is asked.
    if (!state_.digest.expected().empty() && !firstServerAlone_) {
        answer.mirrors = usableMirrors(first.easy(), described_);
    }
    return answer;
}

// A failure, where it is tried again, waits as long as the server asked
// (Retry-After): the last that refused a connection, else the first answer's.
AttemptOutcome Attempt::withServersWait(Ending failure) {
    AttemptOutcome outcome;
    outcome.retryAfter = crew_.retryAfter();
    if (!outcome.retryAfter) {
        curl_off_t retryAfter = 0;
        curl_easy_getinfo(crew_.first().easy(), CURLINFO_RETRY_AFTER, &retryAfter);
        outcome.retryAfter = retryAfterWait(retryAfter, options_.maxRetryAfter);
    }
    outcome.failure = std::move(failure);
    return outcome;
}

void Attempt::fail(Ending failure) {
    ending_.decide(std::move(failure));
}

void Attempt::failWriting(int error) {
    fail(file_.writeFailure(error));
}

// What the transfer's end tells, where nothing was found while it ran: a
// copy this download may not reach, a proxy that wants a login, what
// libcurl says, or a file that is not whole.
std::optional<Ending> Attempt::endedBy(CURLcode code) {
    if (code == CURLE_COULDNT_CONNECT && copyGuard_.refusedAny() && !crew_.shared()) {
        return interrupted(Interruption::CopyTooNear, {.where = address_.host});
    }
    if (code != CURLE_OK && !crew_.shared()) {
        Worker& first = crew_.first();
        if (auto loginWanted = judgeTunnel(asked(), first.easy())) {
            return loginWanted;
        }
        char* effectiveUrl = nullptr;
        curl_easy_getinfo(first.easy(), CURLINFO_EFFECTIVE_URL, &effectiveUrl);
        long osError = 0;
        curl_easy_getinfo(first.easy(), CURLINFO_OS_ERRNO, &osError);
        std::string host = hostOf(effectiveUrl);
        return classifyCurlFailure(code, first.errorText(), host.empty() ? address_.host : host,
                                   osError);
    }
    const bool whole =
        crew_.total() ? crew_.received() == *crew_.total() : crew_.unbrokenEnd().has_value();
    if (!whole) {
        return classifyCurlFailure(CURLE_PARTIAL_FILE, nullptr, address_.host);
    }
    return std::nullopt;
}

// The attempt's end, decided once, in the latch the crew shares: the first
// reason found while it ran, here or by the crew, holds; only where there
// is none does the transfer's end tell one. Only a reason found while it ran
// can be a server's refusal, which waits as long as the server asked.
AttemptOutcome Attempt::finish(CURLcode code) {
    if (observerThrew_) {
        std::rethrow_exception(observerThrew_);
    }
    if (code == CURLE_OK && !ending_.decided()) {
        expectDigest(crew_.first().easy(), CURLH_TRAILER);
    }
    if (ending_.decided()) {
        return withServersWait(*ending_.ending());
    }
    if (auto ending = endedBy(code)) {
        fail(std::move(*ending));
    }
    return {ending_.ending(), std::nullopt};
}

AttemptOutcome Attempt::run() {
    prepareResume();
    if (ending_.decided()) {
        return {ending_.ending(), std::nullopt};
    }
    if (!multi_ ||
        !crew_.start(firstRequest(), [this](Worker& first) { return judgeFirst(first); })) {
        fail(interrupted(Interruption::OutOfMemory));
        return {ending_.ending(), std::nullopt};
    }
    CURLcode code = drive();
    if (wholeFileNeeded_) {
        askWholeFile();
        code = drive();
    }
    AttemptOutcome outcome = finish(code);
    // A retry resumes after every byte that runs on from the start,
    // whichever connection wrote it, and fetches nothing written after that.
    for (Carried& carried : crew_.carried()) {
        state_.carried.push_back(std::move(carried));
    }
    for (std::string& host : crew_.mirrorsUsed()) {
        if (std::find(state_.mirrors.begin(), state_.mirrors.end(), host) == state_.mirrors.end()) {
            state_.mirrors.push_back(std::move(host));
        }
    }
    if (const auto unbroken = crew_.unbrokenEnd()) {
        state_.received = std::max(state_.received, *unbroken);
        state_.written = crew_.writtenAfter(state_.received);
    }
    return outcome;
}

AttemptOutcome runAttempt(const AttemptContext& context) {
    Attempt attempt(context);
    return attempt.run();
}

}  // namespace download
