#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection_growth.h"
#include "download/download.h"
#include "failures.h"
#include "file_digest.h"
#include "range_request.h"
#include "segments.h"

namespace download {

class TempFile;

// What the first response of an attempt showed, once its body began.
struct FirstResponse {
    CURL* easy = nullptr;    // to copy its settings and read its headers
    std::uint64_t from = 0;  // where its body starts in the file
    std::uint64_t end = 0;   // where it will stop, exclusive
    std::optional<std::uint64_t> total;
    std::string validator;         // strong ETag or Last-Modified; empty: none
    CURLSH* cookies = nullptr;     // the download's cookie store, which copies do not inherit
    std::string address;           // as the request began, with its login if any
    FileDigest* digest = nullptr;  // the checksums told for the file, which every answer must match
    std::vector<ByteRange> written;  // after from: written by an earlier attempt
};

// Extra connections for one attempt, beside its first request and on the
// same libcurl multi handle. The first request asks for a range of its own,
// which ends before any byte an earlier attempt wrote; once its answer (a
// 206 with a known length and a strong validator) proves that ranges of this
// exact version can be had, range requests fetch the rest of the file, the
// gaps between what was written before one after another, and the rest
// shared out among as many connections as bring more speed. One that
// finishes takes over half of the largest range still open. A request that
// is refused, breaks, goes silent, or answers anything but its range of that
// version is closed and its range given back for another to fetch.
class ParallelJob {
  public:
    ParallelJob(CURLM* multi, TempFile& file, Observer& observer, const Options& options);
    ~ParallelJob();
    ParallelJob(const ParallelJob&) = delete;
    ParallelJob& operator=(const ParallelJob&) = delete;

    // Starts the job when the first response allows it.
    void consider(const FirstResponse& first);
    bool active() const { return segments_.has_value(); }

    // How far the first connection writes: the end of its segment.
    std::uint64_t firstEnd() const;
    // The first connection wrote size bytes at its next byte.
    void firstWrote(std::uint64_t size);
    // The first request ended: what it did not write of its range, if it
    // broke or went silent, goes to the others.
    void firstEnded();
    // Bytes in the file so far, from every connection.
    std::uint64_t received() const;
    // Where the bytes written without a gap from the start end.
    std::uint64_t unbrokenEnd() const;
    // What was written after offset.
    std::vector<ByteRange> writtenAfter(std::uint64_t offset) const;

    // One turn of the shared loop: ends stalled requests, opens the ones that help.
    void turn(bool firstRunning);
    // A transfer on the shared multi handle ended; false when it is not one of the job's.
    bool finished(CURL* easy, CURLcode code, bool firstRunning);
    // Nothing open and nothing more the job can do.
    bool idle() const;
    // Why the job could not finish the file, if it could not.
    const std::optional<AttemptFailure>& failure() const { return failure_; }
    std::uint64_t activity() const;

  private:
    bool eligible(const FirstResponse& first) const;
    void open();
    std::uint64_t smallestSlice() const;
    void close(std::size_t request, bool firstRunning);
    void drop(std::size_t request);
    void tellConnections(int working);

    CURLM* multi_;
    TempFile& file_;
    Observer& observer_;
    const Options& options_;
    std::optional<Segments> segments_;
    ProvenVersion version_;
    std::optional<ConnectionGrowth> growth_;
    std::chrono::milliseconds answerWait_{0};  // the first answer's: how far the server is
    bool far_ = false;
    std::vector<std::unique_ptr<RangeRequest>> requests_;
    Segments::Owner nextOwner_ = Segments::kFirst + 1;
    int most_;  // fewer once the server refuses one
    int told_ = 1;
    std::uint64_t closedActivity_ = 0;
    std::optional<AttemptFailure> failure_;
};

}  // namespace download
