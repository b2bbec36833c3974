#include "crew.h"

#include <curl/header.h>

#include <algorithm>
#include <cerrno>

#include "mirrors.h"
#include "sent_digest.h"
#include "temp_file.h"

namespace download {

Crew::Crew(CURLM* multi, CrewSetting setting)
    : multi_(multi),
      setting_(std::move(setting)),
      most_(std::clamp(setting_.options.maxConnections, 1, kMaxConnections)) {
    // Each request on a connection of its own: servers limit each connection.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
}

Crew::~Crew() = default;

bool Crew::start(Request request, FirstJudge judge) {
    judge_ = std::move(judge);
    workers_.push_back(std::make_unique<Worker>(multi_, std::move(request), owner(), 0));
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
    startSharing(first, answer);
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
    asked.validator = worker.source() == 0 ? version_->validator : std::string();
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

// Every answer of the first answer's server tells the checksum of the whole
// file, as the first did, or in its place when that told none. A mirror's
// is its word about its own copy: compared, never taken for the file's, so
// that no mirror can make a good file fail.
bool Crew::agreesOnChecksum(Worker& worker, unsigned int origin) {
    const auto digest = sentDigest(worker.easy(), origin);
    if (!digest) {
        return true;
    }
    if (worker.source() != 0) {
        if (setting_.digest.contradicts(*digest)) {
            misbehaved(worker, interrupted(Interruption::ChecksumsDisagree));
            return false;
        }
        return true;
    }
    if (auto conflict = setting_.digest.expect(*digest)) {
        misbehaved(worker, std::move(*conflict));
        return false;
    }
    return true;
}

// The first answer's server ends the download; a mirror is left, once the
// shared loop reports the worker ended (see close).
void Crew::misbehaved(Worker& worker, Ending failure) {
    worker.end(Worker::Ending::Refused);
    if (worker.source() == 0) {
        decide(std::move(failure));
    } else {
        sources_[worker.source()].left = true;
    }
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
    noteCarried(worker, at, allowed);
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
        misbehaved(worker, interrupted(Interruption::MoreThanAnnounced));
        return 0;
    }
    return size;
}

// Checked for every chunk as well as by the attempt's loop: libcurl copies
// a local file within a single turn of it.
bool Crew::stopRequested() const {
    return setting_.stop.stopRequested();
}

void Crew::turn(std::chrono::steady_clock::time_point now) {
    if (decided()) {
        return;
    }
    for (std::size_t index = workers_.size(); index-- > 0;) {
        Worker& worker = *workers_[index];
        if (worker.running() && now - worker.lastActiveAt() >= setting_.options.stallTimeout) {
            worker.abandon();
            if (!version_) {
                decide(interrupted(
                    Interruption::Stalled,
                    {.where = setting_.host, .duration = setting_.options.stallTimeout}));
            }
            ended(index);
        }
    }
    if (version_ && !decided()) {
        measureBursts(now);
        grow(now);
        tellConnections();
    }
}

std::optional<std::chrono::steady_clock::duration> Crew::untilStalled(
    std::chrono::steady_clock::time_point now) const {
    std::optional<std::chrono::steady_clock::duration> soonest;
    for (const auto& worker : workers_) {
        if (worker->running()) {
            const auto left = worker->lastActiveAt() + setting_.options.stallTimeout - now;
            soonest = soonest ? std::min(*soonest, left) : left;
        }
    }
    return soonest;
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
    if (worker.ending() == Worker::Ending::Done) {
        notePace(worker);
    }
    switch (worker.ending()) {
        case Worker::Ending::WriteFailed:
            decide(setting_.file.writeFailure(worker.writeError()));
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

// A worker that was refused or lost: its server gets no more connections
// than it is serving now (a mirror none, when it serves none; one that
// misbehaved none at all), and when nobody is left who proved to fetch this
// version, the retry resumes after the bytes written without a gap.
void Crew::close(std::size_t index) {
    const std::size_t source = workers_[index]->source();
    if (index > 0) {
        workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (sources_[source].left) {
        endEveryOn(source);
    }
    sources_[source].most = std::max(source == 0 ? 1 : 0, runningOn(source));
    // A mirror's range goes to another server where one may take it.
    if (running() == 0 && !complete() && (source == 0 || !nextSource())) {
        decide(interrupted(Interruption::StoppedSending));
    }
}

// What the connections to a mirror that misbehaved wrote stays, for the
// checksum of the whole file to prove; the rest of their ranges goes to
// the others.
void Crew::endEveryOn(std::size_t source) {
    for (std::size_t index = workers_.size(); index-- > 1;) {
        if (workers_[index]->source() == source && workers_[index]->running()) {
            workers_[index]->stop();
            ended(index);
        }
    }
}

// A connection writes on from where it stopped, so its bytes run on from
// one of the last few runs, one for each connection.
void Crew::noteCarried(const Worker& worker, std::uint64_t at, std::size_t size) {
    constexpr std::size_t kLookBack = 2 * kMaxConnections;
    if (size == 0) {
        return;
    }
    for (std::size_t back = 0; back < std::min(kLookBack, runs_.size()); ++back) {
        Run& run = runs_[runs_.size() - 1 - back];
        if (run.range.end == at && run.source == worker.source()) {
            run.range.end += size;
            return;
        }
    }
    runs_.push_back({{at, at + size}, worker.source()});
}

// A source's address, where it is a mirror; empty for the first answer's server.
const std::string& Crew::mirrorOf(std::size_t source) const {
    static const std::string kFirstServer;
    return source < sources_.size() ? sources_[source].mirror : kFirstServer;
}

std::vector<Carried> Crew::carried() const {
    std::vector<Carried> carried;
    carried.reserve(runs_.size());
    for (const Run& run : runs_) {
        carried.push_back({run.range, mirrorOf(run.source)});
    }
    return carried;
}

std::vector<std::string> Crew::mirrorsUsed() const {
    std::vector<std::string> hosts;
    for (std::size_t source = 1; source < sources_.size(); ++source) {
        if (std::any_of(runs_.begin(), runs_.end(),
                        [&](const Run& run) { return run.source == source; })) {
            hosts.push_back(serverOf(sources_[source].mirror));
        }
    }
    return hosts;
}

bool Crew::over() const {
    if (decided()) {
        return true;
    }
    if (running() > 0) {
        return false;
    }
    return !version_ || complete();
}

int Crew::running() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                          [](const auto& worker) { return worker->running(); }));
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

}  // namespace download
