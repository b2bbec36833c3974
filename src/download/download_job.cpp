#include "download_job.h"

#include <thread>

#include "failures.h"
#include "header_values.h"

namespace download {

namespace {

// A retry wait is sliced so that a cancel is noticed within this time.
constexpr std::chrono::milliseconds kWaitSlice{20};

// False when the observer asked to stop before the wait was over.
bool waitUnlessStopped(const Observer& observer, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!observer.stopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kWaitSlice, until - now));
    }
    return false;
}

// The longest wait between two attempts, whatever the settings ask for.
constexpr std::chrono::milliseconds kLongestBackOff = std::chrono::hours(1);

std::chrono::milliseconds retryWait(const AttemptOutcome& outcome, int retry,
                                    const Options& options) {
    if (outcome.retryAfter) {
        return *outcome.retryAfter;  // already capped
    }
    return backOffWait(options.firstRetryWait, retry, kLongestBackOff);
}

CurlShare newCookieStore() {
    CurlShare cookies(curl_share_init());
    if (cookies) {
        curl_share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    return cookies;
}

}  // namespace

DownloadJob::DownloadJob(const Address& address, const ResolvedDestination& destination,
                         Observer& observer, const Options& options)
    : address_(address),
      destination_(destination),
      observer_(observer),
      options_(options),
      cookies_(newCookieStore()) {}

Result DownloadJob::run() {
    const AttemptContext context{address_,
                                 *file_,
                                 state_,
                                 observer_,
                                 options_,
                                 cookies_.get(),
                                 [this](const ResponseNames& names) { answered(names); }};
    if (auto end = receive(context)) {
        return *end;
    }
    return document_ ? followDocument() : finished();
}

// The file the download of address is written into, taking up the
// part an earlier one kept, where there is one.
std::optional<Result> DownloadJob::openFileFor(const Address& address) {
    shownAddress_ = redactCredentials(address.url);
    TempFile::Created created = TempFile::create(
        destination_, shownAddress_, {options_.checkpointEvery, options_.checkpointEveryBytes});
    if (created.failure) {
        return created.failure;
    }
    name_.reset();
    file_.reset();
    file_.emplace(std::move(*created.file));
    name_.emplace(destination_, address, observer_, *file_);
    state_ = ResumeState{};
    if (created.resumed) {
        resume(*created.resumed);
    }
    return std::nullopt;
}

void DownloadJob::resume(const KeptRecord& kept) {
    state_.received = kept.received;
    state_.validator = kept.validator;
    state_.total = kept.total;
    state_.written = kept.written;
    for (const auto& digest : kept.digests) {
        state_.digest.expect(digest);
    }
    name_->resume(kept.name);
    observer_.continuing(kept.bytesHeld(), state_.total);
}

// Tries until the whole body is in the file: nothing then, or how the
// download ends.
std::optional<Result> DownloadJob::receive(const AttemptContext& context) {
    for (int retry = 0;; ++retry) {
        if (observer_.stopRequested()) {
            return stopped();
        }
        observer_.phase(Phase::Connecting, nullptr);
        AttemptOutcome outcome = runAttempt(context);
        if (!outcome.failure) {
            return std::nullopt;
        }
        if (outcome.failure->result.kind() == Failure::Cancelled) {
            return stopped();
        }
        if (!outcome.failure->retried(holdsProvenBytes()) || retry >= options_.maxRetries) {
            return ended(*outcome.failure);
        }
        const RetryNotice notice{retry + 1, options_.maxRetries, outcome.failure->retryPhrase(),
                                 retryWait(outcome, retry, options_)};
        observer_.phase(Phase::Retrying, &notice);
        if (!waitUnlessStopped(observer_, notice.wait)) {
            return stopped();
        }
    }
}

Result DownloadJob::finished() {
    if (auto mismatch = state_.digest.verify(*file_)) {
        return withMirrorsNamed(*mismatch, state_.mirrors).withFile(name_->shown());
    }
    return name_->save();
}

// Bytes of a version the server proved are in the file, from this download
// or from the earlier one it continues: what a network that drops must not
// cost, and what keepWhatArrived can keep.
bool DownloadJob::holdsProvenBytes() const {
    return state_.received > 0 && !state_.validator.empty();
}

// Keeps what arrived as a part the next download of the same address to
// the same place continues, when the server proved it can send the rest
// of this very version; the bytes kept, 0 when nothing could be. A file
// a Metalink document described is kept under the address of its first
// copy, which the next download that follows the document asks again.
std::uint64_t DownloadJob::keepWhatArrived() {
    if (holdsProvenBytes() && name_->known() &&
        file_->keep({.address = shownAddress_,
                     .received = state_.received,
                     .validator = state_.validator,
                     .total = state_.total,
                     .name = name_->name(),
                     .written = state_.written,
                     .digests = state_.digest.expected()})) {
        return state_.received;
    }
    return 0;
}

// How a download that did not finish ends, as failures.cpp's table
// tells it: what arrived is kept where ending's row allows it (a failure
// that only time can mend, a quit or a logout) and the server can
// continue it.
Result DownloadJob::ended(const AttemptFailure& ending) {
    if (ending.mayKeepPart()) {
        if (const auto kept = keepWhatArrived()) {
            return ending.keeping(kept).withFile(name_->shown(), kept);
        }
    }
    return Result(ending.withoutPart().result).withFile(name_->shownIfKnown());
}

// A stop keeps what arrived when the observer asks for that (a quit, a
// logout), and throws it away when the person cancelled.
Result DownloadJob::stopped() {
    return ended(
        interrupted(observer_.keepWhatArrived() ? Interruption::Stopped : Interruption::Cancelled));
}

}  // namespace download
