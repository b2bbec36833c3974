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
// same libcurl multi handle. Once the first response proves that ranges of
// this exact version can be had (ranges offered, a known length, a strong
// validator), what an earlier attempt wrote is left as it is, the first
// request stops where it begins, and the gaps are fetched by range requests
// one after another. A first request that asked for a range of its own ends
// there, like any range request, and range requests fetch the rest. When enough is left, the rest
// of the file is shared out among range requests as long as more connections bring more speed; one
// that finishes takes over half of the largest range still open. An extra request that is refused
// or answers anything but its range of that version is closed and its range given back; when only
// the first connection is left, it carries the whole rest again.
class ParallelJob {
  public:
    ParallelJob(CURLM* multi, TempFile& file, Observer& observer, const Options& options);
    ~ParallelJob();
    ParallelJob(const ParallelJob&) = delete;
    ParallelJob& operator=(const ParallelJob&) = delete;

    // Starts the job when the first response allows it.
    void consider(const FirstResponse& first);
    bool active() const { return segments_.has_value(); }

    // How far the first connection writes: the end of its segment, or where
    // bytes that another connection wrote begin.
    std::uint64_t firstEnd() const;
    // Bytes at offset that another connection wrote already, which the first
    // one, carrying the rest alone, passes over.
    std::uint64_t writtenAhead(std::uint64_t offset) const;
    // The first connection wrote size bytes at its next byte.
    void firstWrote(std::uint64_t size);
    // The first connection passed over size bytes written already.
    void firstPassedOver(std::uint64_t size);
    // The first connection reached its end: true when it may write on into
    // the range after it, which nobody has begun.
    bool firstGoesOn();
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
    bool firstBounded_ = false;  // the first request asked for a range that ends before the file
    std::vector<std::unique_ptr<RangeRequest>> requests_;
    Segments::Owner nextOwner_ = Segments::kFirst + 1;
    int most_;  // fewer once the server refuses one
    int told_ = 1;
    std::uint64_t closedActivity_ = 0;
    std::optional<AttemptFailure> failure_;
};

}  // namespace download
