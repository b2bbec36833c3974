#include "download_job.h"

#include <condition_variable>
#include <mutex>

#include "failures.h"
#include "header_values.h"
#include "piece_blame.h"

namespace download {

namespace {

// False when a stop was asked before the wait was over; the stop ends it
// at once.
bool waitUnlessStopped(const StopSource& stop, std::chrono::milliseconds wait) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, stop.token(), wait, [] { return false; });
    return !stop.stopRequested();
}

// Where the observer gives none, a stop that is never asked.
const StopSource& stopOf(const Observer& observer) {
    static const StopSource never;
    const StopSource* given = observer.stopSource();
    return given != nullptr ? *given : never;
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
      stop_(stopOf(observer)),
      options_(options),
      cookies_(newCookieStore()) {}

Outcome DownloadJob::run() {
    if (auto end = receive(contextFor(address_, nullptr))) {
        return *end;
    }
    return document_ ? followDocument() : provenOrFetchedAgain(address_, nullptr);
}

AttemptContext DownloadJob::contextFor(const Address& first, const DescribedFile* described) {
    return {.address = first,
            .file = *file_,
            .state = state_,
            .observer = observer_,
            .stop = stop_,
            .options = options_,
            .cookies = cookies_.get(),
            .named = [this](const ResponseNames& names) { answered(names); },
            .described = described,
            .firstServerAlone = recheck_.has_value()};
}

// The file the download of address is written into, taking up the
// part an earlier one kept, where there is one.
std::optional<Ending> DownloadJob::openFileFor(const Address& address) {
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
std::optional<Ending> DownloadJob::receive(const AttemptContext& context) {
    for (int retry = 0;; ++retry) {
        if (stop_.stopRequested()) {
            return stopped();
        }
        observer_.phase(Phase::Connecting, nullptr);
        AttemptOutcome outcome = runAttempt(context);
        if (!outcome.failure) {
            return std::nullopt;
        }
        if (outcome.failure->reason() == Interruption::Cancelled) {
            return stopped();
        }
        if (!outcome.failure->retried(holdsProvenBytes()) || retry >= options_.maxRetries) {
            return ended(*outcome.failure);
        }
        const RetryNotice notice{retry + 1, options_.maxRetries, outcome.failure->retryPhrase(),
                                 retryWait(outcome, retry, options_)};
        observer_.phase(Phase::Retrying, &notice);
        if (!waitUnlessStopped(stop_, notice.wait)) {
            return stopped();
        }
    }
}

Outcome DownloadJob::provenOrFetchedAgain(const Address& first, const DescribedFile* described) {
    for (;;) {
        const auto mismatch = state_.digest.verify(*file_);
        if (!mismatch) {
            return saved(first, described);
        }
        if (!fetchAgain(described)) {
            return notSaved(*mismatch, first, described);
        }
        if (auto end = receive(contextFor(first, described))) {
            return *end;
        }
    }
}

bool DownloadJob::fetchAgain(const DescribedFile* described) {
    return described != nullptr && described->pieces ? fetchBadPiecesElsewhere()
                                                     : fetchMirrorsBytesFromFirst();
}

// Without piece hashes nothing tells which bytes are wrong, but which
// server wrote which is known: where the first server's copy is the file,
// a mirror that lied costs only what it sent.
bool DownloadJob::fetchMirrorsBytesFromFirst() {
    if (recheck_ || !state_.total) {
        return false;
    }
    MirrorRecheck recheck;
    if (!recheck.note(*file_, state_.carried)) {
        return false;
    }
    leaveToFetch(recheck.ranges());
    recheck_ = std::move(recheck);
    return true;
}

void DownloadJob::leaveToFetch(const std::vector<ByteRange>& ranges) {
    state_.received = ranges.front().begin;
    state_.written = goodAfter(ranges, *state_.total);
    state_.carried.clear();
}

// Read before the file is saved, which closes it.
Outcome DownloadJob::saved(const Address& first, const DescribedFile* described) {
    std::vector<std::string> lied =
        recheck_ ? recheck_->differing(*file_) : std::vector<std::string>{};
    Outcome outcome = name_->save();
    if (auto* done = std::get_if<Saved>(&outcome)) {
        done->refetched = {std::move(lied), first.host};
        done->unprovenHashes = described != nullptr && described->onlyUnprovingHashes;
    }
    return outcome;
}

// Once what mirrors sent was fetched again from the first server, the
// mirrors named are those that sent other bytes than it: none where every
// server sent the same bytes, so that the checksum is what is wrong. Where
// every piece matches a document's piece hashes, no copy sent a wrong byte
// either. Otherwise any mirror that wrote some of the file may be to blame.
Ending DownloadJob::notSaved(const Ending& mismatch, const Address& first,
                             const DescribedFile* described) {
    MirrorsBlamed blamed;
    if (recheck_) {
        blamed = {recheck_->differing(*file_), first.host};
    } else if (described == nullptr || !described->pieces || !everyPieceMatches(*described)) {
        blamed = {state_.mirrors, {}};
    }
    return Ending(mismatch).withMirrorsBlamed(std::move(blamed)).forFile(name_->shown());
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
Ending DownloadJob::ended(const Ending& ending) {
    if (ending.mayKeepPart()) {
        if (const auto kept = keepWhatArrived()) {
            return Ending(ending).keeping(kept).forFile(name_->shown());
        }
    }
    return ending.withoutPart().forFile(name_->shownIfKnown());
}

// A stop keeps what arrived when it asks for that (a quit, a logout), and
// throws it away when the person cancelled.
Ending DownloadJob::stopped() {
    return ended(
        interrupted(stop_.keepsWhatArrived() ? Interruption::Stopped : Interruption::Cancelled));
}

}  // namespace download
