#include "crew.h"

#include <curl/header.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "address.h"
#include "sent_digest.h"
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
// Many connections are opened where each one is slow, so a smaller buffer
// than the first connection's keeps eight of them light.
constexpr long kSmallBufferBytes = 128 * 1024;

// Where the other connections go when the first was redirected: with the
// login only where libcurl sent it too, on the same scheme, host and port.
std::string redirectedTo(CURL* first, const std::string& address) {
    long redirects = 0;
    curl_easy_getinfo(first, CURLINFO_REDIRECT_COUNT, &redirects);
    char* url = nullptr;
    curl_easy_getinfo(first, CURLINFO_EFFECTIVE_URL, &url);
    return redirects > 0 && url != nullptr ? withLoginAlong(address, url) : "";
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

// Processor time the calling thread has used, which growth compares with
// the time passed.
std::chrono::nanoseconds threadBusyTime() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

}  // namespace

Crew::Crew(CURLM* multi, CrewSetting setting)
    : multi_(multi),
      setting_(std::move(setting)),
      most_(std::clamp(setting_.options.maxConnections, 1, kMaxConnections)) {
    // Each request on a connection of its own: servers limit each connection.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
}

Crew::~Crew() = default;

bool Crew::start(CurlEasy easy, FirstJudge judge) {
    judge_ = std::move(judge);
    workers_.push_back(std::make_unique<Worker>(multi_, std::move(easy), owner(), 0));
    return first().started();
}

bool Crew::answered(Worker& worker) {
    if (worker.id() == 0) {
        const auto answer = judge_(worker);
        if (answer) {
            settle(worker, *answer);
        }
        return answer.has_value();
    }
    return provesItsRange(worker) && agreesOnChecksum(worker, CURLH_HEADER);
}

// The first answer decides which bytes are still to come and whether other
// connections may fetch some of them.
void Crew::settle(Worker& first, const FirstAnswer& answer) {
    total_ = answer.total;
    allThere_ = answer.allThere;
    segments_.emplace(answer.from, answer.total.value_or(kOpenEnd), answer.written);
    if (const auto segment = segments_->takeAt(first.id(), answer.from, answer.end)) {
        first.setSegment(*segment);
    }
    first.asked(answer.from, answer.end);
    if (!shareable(answer)) {
        return;
    }
    version_ =
        Version{redirectedTo(first.easy(), setting_.address), answer.validator, *answer.total};
    const auto wait = answerWait(first.easy());
    far_ = wait >= kFarAnswerWait;
    growth_.emplace(most_, measuringWindow(first.easy(), setting_.options.shortestMeasuringWindow),
                    far_ ? most_ : 1, std::max(kShortestQuietGap, kRoundTripsPerQuietGap * wait));
}

// Only a range of a version that can be proven, of a file of known length,
// can be shared; and only where there is more than one connection's worth.
bool Crew::shareable(const FirstAnswer& answer) const {
    if (!answer.partial || !answer.total || answer.end > *answer.total ||
        answer.validator.empty()) {
        return false;
    }
    return answer.end < *answer.total || !answer.written.empty() ||
           (most_ > 1 && *answer.total - answer.from >= 2 * setting_.options.minSliceBytes);
}

bool Crew::provesItsRange(Worker& worker) {
    AnswerAsked asked;
    asked.from = worker.askedFrom();
    asked.last = worker.askedEnd() - 1;
    asked.ranged = true;
    asked.total = version_->total;
    asked.validator = version_->validator;
    asked.proven = true;
    const bool proven =
        judgeAnswer(asked, readAnswer(worker.easy(), worker.reasonPhrase())).verdict ==
        Judgement::Verdict::Range;
    if (!proven) {
        curl_off_t seconds = 0;
        curl_easy_getinfo(worker.easy(), CURLINFO_RETRY_AFTER, &seconds);
        retryAfter_ = retryAfterWait(seconds, setting_.options.maxRetryAfter);
    }
    return proven;
}

// Every answer tells the checksum of the whole file, as the first did, or
// in its place when that told none.
bool Crew::agreesOnChecksum(Worker& worker, unsigned int origin) {
    const auto digest = sentDigest(worker.easy(), origin);
    if (!digest) {
        return true;
    }
    if (auto conflict = setting_.digest.expect(*digest)) {
        failure_ = interrupted(Interruption::ChecksumMismatch, std::move(*conflict));
        worker.end(Worker::Ending::Refused);
        return false;
    }
    return true;
}

// The one write path: at the worker's segment, never past its end; a worker
// whose segment another took over stops there.
std::size_t Crew::write(Worker& worker, const char* data, std::size_t size) {
    if (allThere_) {
        return size;  // an error page, not the file's bytes
    }
    if (!worker.segment()) {
        worker.end(Worker::Ending::Done);
        return 0;
    }
    const std::size_t index = *worker.segment();
    const Segments::Segment& segment = (*segments_)[index];
    const std::uint64_t at = segment.next;
    const auto allowed = static_cast<std::size_t>(std::min<std::uint64_t>(size, segment.left()));
    if (!setting_.file.writeAt(at, data, allowed)) {
        worker.failedWriting(errno);
        return 0;
    }
    setting_.digest.feed(at, data, allowed);
    segments_->wrote(index, allowed);
    setting_.observer.progress(segments_->received(), total_);
    if (segment.left() > 0) {
        return size;
    }
    if (segment.end < worker.askedEnd()) {
        worker.end(Worker::Ending::Done);  // another connection fetches the rest
        return 0;
    }
    if (allowed < size) {
        failure_ = interrupted(Interruption::MoreThanAnnounced);
        worker.end(Worker::Ending::Refused);
        return 0;
    }
    return size;
}

bool Crew::stopRequested() const {
    return setting_.observer.stopRequested();
}

void Crew::turn(std::chrono::steady_clock::time_point now) {
    if (failure_) {
        return;
    }
    for (std::size_t index = workers_.size(); index-- > 0;) {
        Worker& worker = *workers_[index];
        if (worker.ending() == Worker::Ending::Running && !worker.result() &&
            now - worker.lastActiveAt() >= setting_.options.stallTimeout) {
            worker.abandon();
            if (!version_) {
                failure_ =
                    interrupted(Interruption::Stalled,
                                {setting_.host, describeDuration(setting_.options.stallTimeout)});
            }
            ended(index);
        }
    }
    if (version_ && !failure_) {
        grow(now);
        tellConnections();
    }
}

void Crew::grow(std::chrono::steady_clock::time_point now) {
    if (!growth_->settled()) {
        growth_->sample(now, segments_->received(), running(), threadBusyTime());
    }
    // The newest are shed when they bring nothing.
    for (std::size_t index = workers_.size(); running() > growth_->wanted() && index-- > 1;) {
        if (workers_[index]->ending() == Worker::Ending::Running) {
            workers_[index]->end(Worker::Ending::Done);
            ended(index);
        }
    }
    const int wanted = std::min(growth_->wanted(), most_);
    const int toOpen = wanted - running();
    if (toOpen > 1 && segments_->unownedPieces() < toOpen) {
        // Opened together, each asks for exactly its share, so that no
        // answer has to be cut short later, wasting what it has in flight.
        // A connection still running gets a share too: its own when it
        // carries the rest of the file, else the next one when its range ends.
        segments_->shareOut(toOpen + (running() > 0 ? 1 : 0), setting_.options.minSliceBytes);
    }
    while (!failure_ && running() < wanted) {
        const std::size_t before = workers_.size();
        open();
        if (workers_.size() == before) {
            break;
        }
    }
    if (running() == 0 && !segments_->complete() && !failure_) {
        failure_ = interrupted(Interruption::StoppedSending);
    }
}

// A range taken over costs the connection that had it what it has in flight
// (it stops early), and the new request a connection of its own, whose
// handshakes take round trips before its first byte. Over a far path that
// costs more than it saves when every connection runs at about the same
// speed, as they do once each has an equal share: so there, a range is
// taken over only when a connection was lost and left it to nobody.
std::uint64_t Crew::smallestSlice() const {
    return far_ ? std::numeric_limits<std::uint64_t>::max() / 4 : setting_.options.minSliceBytes;
}

void Crew::open() {
    const auto segment = segments_->takeWork(nextId_, smallestSlice());
    if (!segment) {
        return;
    }
    const std::uint64_t from = (*segments_)[*segment].next;
    const std::uint64_t end = (*segments_)[*segment].end;
    CurlEasy easy = copyOfFirst(from, end);
    CurlSlist ifRange(curl_slist_append(nullptr, ("If-Range: " + version_->validator).c_str()));
    if (!easy || !ifRange) {
        segments_->release(*segment);
        return;
    }
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, ifRange.get());
    auto worker = std::make_unique<Worker>(multi_, std::move(easy), owner(), nextId_++);
    if (!worker->started()) {
        segments_->release(*segment);
        return;
    }
    worker->setSegment(*segment);
    worker->asked(from, end);
    worker->keep(std::move(ifRange));
    workers_.push_back(std::move(worker));
}

// The first request's settings, and what differs, all in one place.
CurlEasy Crew::copyOfFirst(std::uint64_t from, std::uint64_t end) {
    CurlEasy easy(curl_easy_duphandle(first().easy()));
    if (!easy) {
        return easy;
    }
    CURL* handle = easy.get();
    if (!version_->redirectedTo.empty()) {
        // It holds the login only where the redirect stayed on the same host.
        curl_easy_setopt(handle, CURLOPT_URL, version_->redirectedTo.c_str());
        curl_easy_setopt(handle, CURLOPT_USERPWD, nullptr);
        curl_easy_setopt(handle, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(handle, CURLOPT_PASSWORD, nullptr);
    }
    // The session cookies the first request's redirects collected go along.
    curl_easy_setopt(handle, CURLOPT_SHARE, setting_.cookies);
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    // A redirect now would mean another file, perhaps another version.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // The first request may have been ended early, which forbids its reuse.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 0L);
    const std::string range = std::to_string(from) + "-" + std::to_string(end - 1);
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
    // The first one beside the first, or one that carries the rest alone,
    // may carry much of the file over a fast link, where a small buffer
    // slows it.
    const bool firstRunning = first().ending() == Worker::Ending::Running && !first().result();
    if (running() > (firstRunning ? 1 : 0)) {
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kSmallBufferBytes);
    }
    return easy;
}

void Crew::finished(CURL* easy, CURLcode code) {
    const auto found = std::find_if(workers_.begin(), workers_.end(),
                                    [&](const auto& worker) { return worker->easy() == easy; });
    if (found == workers_.end()) {
        return;
    }
    Worker& worker = **found;
    worker.finished(code);
    if (code == CURLE_OK && worker.id() != 0 && worker.ending() == Worker::Ending::Running) {
        agreesOnChecksum(worker, CURLH_TRAILER);
    }
    if (worker.ending() == Worker::Ending::Running) {
        const auto segment = worker.segment();
        const bool written = !segment || !total_ || (*segments_)[*segment].left() == 0;
        worker.end(code == CURLE_OK && written ? Worker::Ending::Done : Worker::Ending::Lost);
    }
    ended(static_cast<std::size_t>(found - workers_.begin()));
}

// A worker that ended gives back what it did not fetch; the first stays, for
// the attempt to read how it ended.
void Crew::ended(std::size_t index) {
    Worker& worker = *workers_[index];
    if (worker.segment() && segments_) {
        segments_->release(*worker.segment());
    }
    switch (worker.ending()) {
        case Worker::Ending::WriteFailed:
            failure_ = interrupted(Interruption::FileProblem,
                                   setting_.file.writeFailure(worker.writeError()));
            break;
        case Worker::Ending::Refused:
        case Worker::Ending::Lost:
            // The first one's range is fetched by another, as a lost one's is.
            if (version_ && index > 0) {
                close(index);
                return;
            }
            break;
        default:
            break;
    }
    if (index > 0) {
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// A worker that was refused or lost: the server gets no more connections
// than it is serving now, and when nobody is left who proved to fetch this
// version, the retry resumes after the bytes written without a gap.
void Crew::close(std::size_t index) {
    if (index > 0) {
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    most_ = std::max(1, running());
    if (running() == 0 && !complete()) {
        failure_ = interrupted(Interruption::StoppedSending);
    }
}

bool Crew::over() const {
    if (failure_) {
        return true;
    }
    if (running() > 0) {
        return false;
    }
    return !version_ || complete();
}

int Crew::running() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(), [](const auto& worker) {
        return worker->started() && worker->ending() == Worker::Ending::Running &&
               !worker->result();
    }));
}

std::uint64_t Crew::received() const {
    return segments_ ? segments_->received() : 0;
}

std::optional<std::uint64_t> Crew::unbrokenEnd() const {
    return segments_ ? std::optional(segments_->unbrokenEnd()) : std::nullopt;
}

std::vector<ByteRange> Crew::writtenAfter(std::uint64_t offset) const {
    return segments_ ? segments_->writtenAfter(offset) : std::vector<ByteRange>{};
}

void Crew::tellConnections() {
    const int working = running();
    if (working != told_ && working > 0) {
        told_ = working;
        setting_.observer.connections(working);
    }
}

}  // namespace download
