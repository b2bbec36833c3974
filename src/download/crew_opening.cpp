// How many connections a crew has, and what each new one asks for.
#include <time.h>

#include <algorithm>
#include <limits>

#include "crew.h"
#include "mirrors.h"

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
// How many times later than over a new connection the rest of a mirror's
// range may arrive before another server fetches it: far behind, not merely
// behind, so that a mirror only somewhat slower than the others, or one
// measured a little short, keeps its ranges.
constexpr double kLagFactor = 4;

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

// Other connections fetch this version from where the first one's redirects
// ended; how many, at first, depends on how far away the server is.
void Crew::startSharing(Worker& first, const FirstAnswer& answer) {
    version_ =
        Version{setting_.requests.provenAddress(first.easy()), answer.validator, *answer.total};
    sources_ = {Source{{}, most_}};
    for (const Duplicate& mirror : answer.mirrors.copies) {
        sources_.push_back(Source{mirror.address, most_});
    }
    mirrorGuard_.emplace(answer.mirrors.nearest);
    const auto wait = answerWait(first.easy());
    far_ = wait >= kFarAnswerWait;
    quietGap_ = std::max(kShortestQuietGap, kRoundTripsPerQuietGap * wait);
    growth_.emplace(most_, measuringWindow(first.easy(), setting_.options.shortestMeasuringWindow),
                    far_ ? most_ : 1, quietGap_);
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
    if (pieceBytes_ == 0 && toOpen > 1 && segments_->unownedPieces() < toOpen) {
        // Opened together, each asks for exactly its share, so that no
        // answer has to be cut short later, wasting what it has in flight.
        // A connection still running gets a share too where it carries the
        // rest of the file; far away, where no range is split later, also
        // one for when its own range ends. Nearby, that one takes half of
        // the largest range left, as any connection that finishes does.
        segments_->shareOut(toOpen, setting_.options.minSliceBytes, far_ && running() > 0);
    }
    while (!decided() && running() < wanted) {
        const std::size_t before = workers_.size();
        open();
        if (workers_.size() == before) {
            break;
        }
    }
    // Handing a range over keeps the number of connections, so it is done
    // also where growth wants no more than run: one that wants a single
    // connection would otherwise wait for a slow mirror's range to its end.
    if (!decided() && running() <= wanted) {
        handOverLagging(now);
    }
    if (running() == 0 && !segments_->complete()) {
        decide(interrupted(Interruption::StoppedSending));
    }
}

// A mirror is another host, and may be far slower than the others, as
// connections to one server seldom are. Where no further connection is
// opened (no range is left large enough to split, or growth wants no more),
// the end of the file would wait
// for a slow mirror's ranges at its pace: the rest of one that lags far
// behind is fetched from another server, and the mirror gets no more
// connections. What it wrote stays; one range a turn.
void Crew::handOverLagging(std::chrono::steady_clock::time_point now) {
    for (std::size_t index = workers_.size(); index-- > 1;) {
        Worker& worker = *workers_[index];
        const std::size_t source = worker.source();
        if (source == 0 || !lagging(worker, now) || !roomBesides(source)) {
            continue;
        }
        segments_->endAt(*worker.segment(), (*segments_)[*worker.segment()].next);
        worker.stop();
        ended(index);
        sources_[source].most = runningOn(source);
        open();
        return;
    }
}

// At its pace so far, the rest of its range would arrive kLagFactor times
// later than over a new connection: its round trips (a quiet gap's worth)
// and the rest at the best pace one kept. It is judged only once it has run
// that long itself, so that its own round trips weigh little in its pace.
bool Crew::lagging(const Worker& worker, std::chrono::steady_clock::time_point now) const {
    if (!worker.running() || !worker.segment() || fastestPace_ <= 0) {
        return false;
    }
    const auto left = static_cast<double>((*segments_)[*worker.segment()].left());
    const double patience =
        kLagFactor * (std::chrono::duration<double>(quietGap_).count() + left / fastestPace_);
    const double age = std::chrono::duration<double>(now - worker.startedAt()).count();
    return left > 0 && age >= patience &&
           left * age > patience * static_cast<double>(worker.bodyBytes());
}

// From its request to its last byte, so that a new connection's is not
// overrated by the first burst of an answer.
void Crew::notePace(const Worker& worker) {
    const std::chrono::duration<double> took = worker.lastBodyAt() - worker.startedAt();
    if (worker.bodyBytes() > 0 && took.count() > 0) {
        fastestPace_ =
            std::max(fastestPace_, static_cast<double>(worker.bodyBytes()) / took.count());
    }
}

// Whether a server other than source may take one more connection.
bool Crew::roomBesides(std::size_t source) const {
    for (std::size_t other = 0; other < sources_.size(); ++other) {
        if (other != source && runningOn(other) < sources_[other].most) {
            return true;
        }
    }
    return false;
}

bool Crew::quiet(const Worker& worker, std::chrono::steady_clock::time_point now) const {
    return worker.running() && worker.bodyBytes() > 0 && now - worker.lastBodyAt() >= quietGap_;
}

// A server that paces each request may send it a burst and then nothing for
// a while, and count each request apart (nginx's limit_rate does both): a
// request no larger than one burst then comes whole at once. Where the first
// burst seen is at least half a slice, it becomes the most any request asks
// for; the connections waiting for the rest of a larger one end where they
// stand, and new requests ask for the rest, a burst at a time. Smaller bursts
// are a steady pace, which larger shares serve as well with fewer requests.
void Crew::measureBursts(std::chrono::steady_clock::time_point now) {
    for (const auto& worker : workers_) {
        if (!burstsMeasured_ && quiet(*worker, now)) {
            burstsMeasured_ = true;
            if (2 * worker->bodyBytes() >= setting_.options.minSliceBytes) {
                pieceBytes_ = worker->bodyBytes();
            }
        }
    }
    if (pieceBytes_ == 0) {
        return;
    }
    for (std::size_t index = workers_.size(); index-- > 0;) {
        Worker& worker = *workers_[index];
        if (!quiet(worker, now) || !worker.segment()) {
            continue;
        }
        segments_->endAt(*worker.segment(), (*segments_)[*worker.segment()].next);
        worker.stop();
        ended(index);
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

// The server with the fewest connections that may take one more; the first
// answer's before a mirror, and mirrors by their priority, where as many.
std::optional<std::size_t> Crew::nextSource() const {
    std::optional<std::size_t> best;
    for (std::size_t source = 0; source < sources_.size(); ++source) {
        const int running = runningOn(source);
        if (running < sources_[source].most && (!best || running < runningOn(*best))) {
            best = source;
        }
    }
    return best;
}

int Crew::runningOn(std::size_t source) const {
    return static_cast<int>(std::count_if(
        workers_.begin(), workers_.end(),
        [&](const auto& worker) { return worker->source() == source && worker->running(); }));
}

void Crew::open() {
    const auto source = nextSource();
    if (!source) {
        return;
    }
    const auto segment = pieceBytes_ > 0
                             ? segments_->takePiece(nextId_, pieceBytes_, smallestSlice())
                             : segments_->takeWork(nextId_, smallestSlice());
    if (!segment) {
        return;
    }
    const std::uint64_t from = (*segments_)[*segment].next;
    const std::uint64_t end = (*segments_)[*segment].end;
    Request request = requestFor(*source, from, end);
    if (!request) {
        segments_->release(*segment);
        return;
    }
    auto worker = std::make_unique<Worker>(multi_, std::move(request), owner(), nextId_++);
    if (!worker->started()) {
        segments_->release(*segment);
        return;
    }
    worker->setSegment(*segment);
    worker->setSource(*source);
    worker->asked(from, end);
    workers_.push_back(std::move(worker));
}

// The first server's ranges are of the version its first answer proved; a
// mirror's, of its own copy, held to where it may connect.
Request Crew::requestFor(std::size_t source, std::uint64_t from, std::uint64_t end) {
    const Company company{running(), first().running()};
    if (source == 0) {
        return setting_.requests.fromFirstServer(version_->at, version_->validator, {from, end},
                                                 company);
    }
    return setting_.requests.fromMirror(sources_[source].mirror, *mirrorGuard_, {from, end},
                                        company);
}

void Crew::tellConnections() {
    const int working = running();
    int servers = 0;
    for (std::size_t source = 0; source < sources_.size(); ++source) {
        servers += runningOn(source) > 0 ? 1 : 0;
    }
    if (working > 0 && servers != toldServers_) {
        toldServers_ = servers;
        setting_.observer.servers(servers);
    }
    if (working > 0 && working != told_) {
        told_ = working;
        setting_.observer.connections(working);
    }
}

}  // namespace download
