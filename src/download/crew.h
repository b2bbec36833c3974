#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answer.h"
#include "connection_growth.h"
#include "download/observer.h"
#include "download/options.h"
#include "download/stop.h"
#include "ending_latch.h"
#include "failures.h"
#include "file_digest.h"
#include "mirrors.h"
#include "request_recipe.h"
#include "segments.h"
#include "worker.h"

namespace download {

class TempFile;

// What the first answer was judged to be, as far as the connections go.
struct FirstAnswer {
    std::uint64_t from = 0;        // where its body starts in the file
    std::uint64_t end = kOpenEnd;  // where it ends, exclusive
    std::optional<std::uint64_t> total;
    std::string validator;  // strong ETag or Last-Modified; empty: none
    bool partial = false;   // a 206: the server sends ranges
    bool allThere = false;  // every byte is already in the file; its body is not the file's
    std::vector<ByteRange> written;  // after from: written by an earlier attempt
    // Other servers' copies, which a checksum of the whole file will prove.
    Mirrors mirrors;
};

// What the crew needs of the download it works for.
struct CrewSetting {
    TempFile& file;
    Observer& observer;
    const StopSource& stop;
    const Options& options;
    FileDigest& digest;  // the checksums told for the file, and the hash so far
    // Why the attempt ends without the file: the crew decides it where one
    // of its connections finds out, and the attempt where the first answer
    // or a cancel does. One for both, so that the first reason holds.
    EndingLatch<Ending>& ending;
    const RequestRecipe& requests;  // what each connection's request carries
    std::string host;               // as a stall's message names it
};

// The connections of one attempt, every one a Worker on one libcurl multi
// handle: the first, whose answer is judged by the attempt, and, once that
// answer (a 206 with a known length and a strong validator) proves that
// ranges of this exact version can be had, as many more as bring speed. The
// file is cut into segments: each worker writes its own through the one
// write path here, which also feeds the checksum, and one that finishes
// takes over half of the largest range still open. One sweep watches every
// worker's stall clock. A worker that is refused, breaks, goes silent, or
// answers anything but its range of that version is closed and its range
// given back for another to fetch; so is the rest of a mirror's range that
// lags far behind, once nothing is left to split. A server that sends what
// no copy of the file would (a checksum of other bytes, more than its
// range) ends the download where it is the first answer's; a mirror that
// does is left: its connections end, and the others fetch its ranges.
class Crew : private Worker::Owner {
  public:
    // The first answer, judged: nothing refuses it (the attempt knows why).
    using FirstJudge = std::function<std::optional<FirstAnswer>(Worker&)>;

    Crew(CURLM* multi, CrewSetting setting);
    ~Crew() override;
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Starts the first connection with its request.
    bool start(Request request, FirstJudge judge);
    Worker& first() { return *workers_.front(); }

    // One turn of the shared loop: ends stalled workers, opens the ones that help.
    void turn(std::chrono::steady_clock::time_point now);
    // How long from now until the first running worker's stall clock runs
    // out, should nothing arrive; none when no worker runs.
    std::optional<std::chrono::steady_clock::duration> untilStalled(
        std::chrono::steady_clock::time_point now) const;
    // A transfer on the shared multi handle ended.
    void finished(CURL* easy, CURLcode code);
    // Nothing runs and nothing more can be done in this attempt.
    bool over() const;

    // Other connections share the file: the first's loss is theirs to mend.
    bool shared() const { return version_.has_value(); }
    // Bytes in the file so far, from every connection.
    std::uint64_t received() const;
    std::optional<std::uint64_t> total() const { return total_; }
    bool complete() const { return segments_ && segments_->complete(); }
    // The server proved that every byte of the file is already in it.
    bool allThere() const { return allThere_; }
    // Where the bytes written without a gap from the start end.
    std::optional<std::uint64_t> unbrokenEnd() const;
    std::vector<ByteRange> writtenAfter(std::uint64_t offset) const;
    // How long the last server that refused a connection asked to be left alone.
    std::optional<std::chrono::milliseconds> retryAfter() const { return retryAfter_; }
    // The mirrors that wrote bytes of the file, by host.
    std::vector<std::string> mirrorsUsed() const;
    // Which server wrote which bytes.
    std::vector<Carried> carried() const;

  private:
    struct Version {
        std::string at;  // where the first's redirects ended; see RequestRecipe::provenAddress
        std::string validator;
        std::uint64_t total = 0;
    };
    // A server that holds the file: the first answer's, or a mirror.
    struct Source {
        std::string mirror;  // the mirror's address; empty: the first answer's server
        int most;            // connections it serves; fewer once it refuses one
        bool left = false;   // a mirror that misbehaved: none, and its running ones end
    };
    // Bytes one source wrote in a row.
    struct Run {
        ByteRange range;
        std::size_t source = 0;
    };

    Worker::Owner& owner() { return *this; }
    bool answered(Worker& worker) override;
    std::size_t write(Worker& worker, const char* data, std::size_t size) override;
    bool stopRequested() const override;
    void noteCarried(const Worker& worker, std::uint64_t at, std::size_t size);
    const std::string& mirrorOf(std::size_t source) const;

    void settle(Worker& first, const FirstAnswer& answer);
    // In crew_opening.cpp: how many connections, and what each new one asks.
    void startSharing(Worker& first, const FirstAnswer& answer);
    bool shareable(const FirstAnswer& answer) const;
    bool provesItsRange(Worker& worker);
    bool agreesOnChecksum(Worker& worker, unsigned int origin);
    void misbehaved(Worker& worker, Ending failure);
    void endEveryOn(std::size_t source);
    bool decided() const { return setting_.ending.decided(); }
    void decide(Ending failure) { setting_.ending.decide(std::move(failure)); }
    void measureBursts(std::chrono::steady_clock::time_point now);
    bool quiet(const Worker& worker, std::chrono::steady_clock::time_point now) const;
    void grow(std::chrono::steady_clock::time_point now);
    void handOverLagging(std::chrono::steady_clock::time_point now);
    bool lagging(const Worker& worker, std::chrono::steady_clock::time_point now) const;
    void notePace(const Worker& worker);
    bool roomBesides(std::size_t source) const;
    void open();
    std::optional<std::size_t> nextSource() const;
    int runningOn(std::size_t source) const;
    Request requestFor(std::size_t source, std::uint64_t from, std::uint64_t end);
    std::uint64_t smallestSlice() const;
    void ended(std::size_t index);
    void close(std::size_t index);
    int running() const;
    void tellConnections();

    CURLM* multi_;
    CrewSetting setting_;
    FirstJudge judge_;
    // Holds the mirrors' connections to where they may go; declared before
    // the workers, whose handles it must outlive.
    std::optional<ReachGuard> mirrorGuard_;
    std::vector<std::unique_ptr<Worker>> workers_;  // the first stays first, and stays
    std::optional<Segments> segments_;
    std::optional<std::uint64_t> total_;
    bool allThere_ = false;
    std::optional<Version> version_;
    std::vector<Source> sources_;
    std::optional<ConnectionGrowth> growth_;
    bool far_ = false;
    // The longest silence of a connection the server does not pace.
    std::chrono::milliseconds quietGap_{0};
    bool burstsMeasured_ = false;
    // Where the server paces each request in bursts: the most a request asks
    // for, one burst; 0: shares as large as sharing out makes them.
    std::uint64_t pieceBytes_ = 0;
    // Bytes a second: the best pace a connection kept to its last byte.
    double fastestPace_ = 0;
    int nextId_ = 1;
    int most_;               // fewer once the server refuses one
    std::vector<Run> runs_;  // which source wrote which bytes
    int told_ = 1;
    int toldServers_ = 1;
    std::optional<std::chrono::milliseconds> retryAfter_;
};

}  // namespace download
