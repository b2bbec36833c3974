#include "parallel_job.h"

#include <time.h>

#include <algorithm>
#include <limits>

#include "address.h"
#include "temp_file.h"

namespace download {

namespace {

// A measuring window lasts a few times the first answer's wait, so that new
// connections have had their round trip before they are judged.
constexpr std::chrono::milliseconds kLongestWindow{1000};
constexpr int kRoundTripsPerWindow = 4;
// A server whose answer takes this long to begin is far away: each
// connection's rate is bounded by how much it may have in flight per round
// trip, so more connections carry more, and measuring first would cost
// whole round trips. Over loopback or a local network an answer begins
// within a millisecond or two.
constexpr std::chrono::milliseconds kFarAnswerWait{20};
// A connection that is not paced goes quiet for a round trip or two at most
// (a new request's answer, the rate growing after a loss); over loopback or
// a local network for far less than this. A limit that sends in bursts
// leaves it quiet for longer: nginx's limit_rate sends a second's worth at
// once at 1 MB/s, and 2 MiB at a time, about 80 ms apart, at 25 MB/s.
constexpr std::chrono::milliseconds kShortestQuietGap{20};
constexpr int kRoundTripsPerQuietGap = 2;

// Where extra requests go when the first one was redirected: with the login
// only where libcurl sent it too, on the same scheme, host and port.
std::string redirectedTo(const FirstResponse& first) {
    long redirects = 0;
    curl_easy_getinfo(first.easy, CURLINFO_REDIRECT_COUNT, &redirects);
    char* url = nullptr;
    curl_easy_getinfo(first.easy, CURLINFO_EFFECTIVE_URL, &url);
    return redirects > 0 && url != nullptr ? withLoginAlong(first.address, url) : "";
}

std::chrono::milliseconds measuringWindow(CURL* easy, std::chrono::milliseconds shortest) {
    curl_off_t firstByteMicroseconds = 0;
    curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &firstByteMicroseconds);
    const auto roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::microseconds(firstByteMicroseconds)) *
                           kRoundTripsPerWindow;
    return std::clamp(roundTrip, std::min(shortest, kLongestWindow), kLongestWindow);
}

// From the request going out to the first byte of its answer: one round trip
// and the server's own time.
std::chrono::milliseconds answerWait(CURL* easy) {
    curl_off_t sent = 0;
    curl_off_t answered = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sent);
    curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &answered);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::microseconds(std::max<curl_off_t>(answered - sent, 0)));
}

// Processor time the calling thread has used, which the transfer's loop
// compares with the time passed.
std::chrono::nanoseconds threadBusyTime() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

AttemptFailure stoppedSending() {
    return interrupted(Interruption::StoppedSending);
}

}  // namespace

ParallelJob::ParallelJob(CURLM* multi, TempFile& file, Observer& observer, const Options& options)
    : multi_(multi),
      file_(file),
      observer_(observer),
      options_(options),
      most_(std::clamp(options.maxConnections, 1, kMaxConnections)) {
    // Each request on a connection of its own: servers limit each connection.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
}

ParallelJob::~ParallelJob() = default;

bool ParallelJob::eligible(const FirstResponse& first) const {
    // Only HTTP answers 206: the server sends ranges, and this answer is one.
    long status = 0;
    curl_easy_getinfo(first.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool provenVersion =
        status == 206 && first.total && first.end <= *first.total && !first.validator.empty();
    const bool restAfterFirst = first.total && first.end < *first.total;
    return provenVersion &&
           (restAfterFirst || !first.written.empty() ||
            (most_ > 1 && *first.total - first.from >= 2 * options_.minSliceBytes));
}

void ParallelJob::consider(const FirstResponse& first) {
    if (active() || !eligible(first)) {
        return;
    }
    segments_.emplace(first.from, *first.total, first.written);
    segments_->endFirstAt(first.end);
    version_ = ProvenVersion{first.easy,   redirectedTo(first), first.validator,
                             *first.total, first.cookies,       first.digest};
    answerWait_ = answerWait(first.easy);
    far_ = answerWait_ >= kFarAnswerWait;
    growth_.emplace(most_, measuringWindow(first.easy, options_.shortestMeasuringWindow),
                    far_ ? most_ : 1,
                    std::max(kShortestQuietGap, kRoundTripsPerQuietGap * answerWait_));
}

std::uint64_t ParallelJob::firstEnd() const {
    return active() ? (*segments_)[0].end : std::numeric_limits<std::uint64_t>::max();
}

void ParallelJob::firstWrote(std::uint64_t size) {
    if (active()) {
        segments_->wrote(0, size);
    }
}

void ParallelJob::firstEnded() {
    if (active()) {
        segments_->release(0);
    }
}

std::uint64_t ParallelJob::received() const {
    return active() ? segments_->received() : 0;
}

std::uint64_t ParallelJob::unbrokenEnd() const {
    return active() ? segments_->unbrokenEnd() : 0;
}

std::vector<ByteRange> ParallelJob::writtenAfter(std::uint64_t offset) const {
    return active() ? segments_->writtenAfter(offset) : std::vector<ByteRange>{};
}

void ParallelJob::turn(bool firstRunning) {
    if (!active() || failure_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < requests_.size();) {
        if (now - requests_[index]->lastActiveAt() >= options_.stallTimeout) {
            close(index, firstRunning);  // as a lost connection
        } else {
            ++index;
        }
    }
    const auto working = [&] {
        return static_cast<int>(requests_.size()) + (firstRunning ? 1 : 0);
    };
    if (!growth_->settled()) {
        growth_->sample(now, segments_->received(), working(), threadBusyTime());
    }
    while (!requests_.empty() && working() > growth_->wanted()) {
        drop(requests_.size() - 1);  // the newest, shed when they bring nothing
    }
    const int toOpen = std::min(growth_->wanted(), most_) - working();
    if (toOpen > 1 && segments_->unownedPieces() < toOpen) {
        // Opened together, each asks for exactly its share, so that no
        // answer has to be cut short later, wasting what it has in flight.
        // A first request still running gets a share too: its own when it
        // carries the rest of the file, else the next one when its range ends.
        segments_->shareOut(toOpen + (firstRunning ? 1 : 0), options_.minSliceBytes);
    }
    while (!failure_ && working() < std::min(growth_->wanted(), most_)) {
        const std::size_t before = requests_.size();
        open();
        if (requests_.size() == before) {
            break;
        }
    }
    if (!firstRunning && requests_.empty() && !segments_->complete() && !failure_) {
        failure_ = stoppedSending();
    }
    tellConnections(working());
}

// A range taken over costs the connection that had it what it has in flight
// (it stops early), and the new request a connection of its own, whose
// handshakes take round trips before its first byte. Over a far path that
// costs more than it saves when every connection runs at about the same
// speed, as they do once each has an equal share: so there, a range is
// taken over only when a connection was lost and left it to nobody.
std::uint64_t ParallelJob::smallestSlice() const {
    return far_ ? std::numeric_limits<std::uint64_t>::max() / 4 : options_.minSliceBytes;
}

void ParallelJob::open() {
    const auto segment = segments_->takeWork(nextOwner_++, smallestSlice());
    if (!segment) {
        return;
    }
    // The first extra request, or one that carries the rest alone, may
    // carry much of the file over a fast link, where a small buffer slows it.
    const auto buffer =
        requests_.empty() ? RangeRequest::Buffer::Large : RangeRequest::Buffer::Small;
    auto request = std::make_unique<RangeRequest>(multi_, version_, *segments_, *segment, file_,
                                                  observer_, buffer);
    if (!request->started()) {
        segments_->release(*segment);
        return;
    }
    requests_.push_back(std::move(request));
}

bool ParallelJob::finished(CURL* easy, CURLcode code, bool firstRunning) {
    const auto found = std::find_if(requests_.begin(), requests_.end(),
                                    [&](const auto& request) { return request->easy() == easy; });
    if (found == requests_.end()) {
        return false;
    }
    RangeRequest& request = **found;
    request.finished(code);
    const auto index = static_cast<std::size_t>(found - requests_.begin());
    switch (request.ending()) {
        case RangeRequest::Ending::Done:
            drop(index);
            break;
        case RangeRequest::Ending::WriteFailed:
            failure_ =
                interrupted(Interruption::FileProblem, file_.writeFailure(request.writeError()));
            requests_.clear();
            break;
        case RangeRequest::Ending::ChecksumsDisagree:
            failure_ = interrupted(Interruption::ChecksumMismatch, *request.checksumConflict());
            requests_.clear();
            break;
        default:
            close(index, firstRunning);
            break;
    }
    return true;
}

// A request that ended or is no longer wanted gives back what it did not fetch.
void ParallelJob::drop(std::size_t index) {
    closedActivity_ += requests_[index]->activity();
    segments_->release(requests_[index]->segment());
    requests_.erase(requests_.begin() + static_cast<std::ptrdiff_t>(index));
}

// A request that was refused or lost gives its range back, and the server
// gets no more connections than it is serving now.
void ParallelJob::close(std::size_t index, bool firstRunning) {
    drop(index);
    most_ = std::max(1, static_cast<int>(requests_.size()) + (firstRunning ? 1 : 0));
    if (!firstRunning && requests_.empty()) {
        // Nobody is left who proved to fetch this version; the retry resumes
        // after the bytes written without a gap from the start.
        failure_ = stoppedSending();
    }
}

bool ParallelJob::idle() const {
    return !active() || (requests_.empty() && (segments_->complete() || failure_));
}

std::uint64_t ParallelJob::activity() const {
    std::uint64_t activity = closedActivity_;
    for (const auto& request : requests_) {
        activity += request->activity();
    }
    return activity;
}

void ParallelJob::tellConnections(int working) {
    if (working != told_ && working > 0) {
        told_ = working;
        observer_.connections(working);
    }
}

}  // namespace download
