#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "address.h"
#include "download/observer.h"
#include "download/options.h"
#include "download/stop.h"
#include "failures.h"
#include "file_digest.h"
#include "metalink.h"
#include "response_names.h"
#include "segments.h"
#include "temp_file.h"

namespace download {

// What carries over from one attempt to the next: how much of the body is in
// the file, and the validator that lets a retry ask for exactly the rest.
struct ResumeState {
    std::uint64_t received = 0;
    std::string validator;               // strong ETag or Last-Modified of the bytes already saved
    std::optional<std::uint64_t> total;  // the whole file's length, once a server told it
    std::vector<ByteRange> written;      // after received, written by any connection
    FileDigest digest;                   // the checksum a server sent, and the hash so far
    std::vector<std::string> mirrors;    // hosts of the mirrors that wrote some of the file
    std::vector<Carried> carried;        // which server wrote which bytes, in every attempt
};

struct AttemptOutcome {
    std::optional<Ending> failure;  // none: the whole body is in the file
    std::optional<std::chrono::milliseconds> retryAfter;
};

// Everything one attempt works with; the cookies and the state carry over
// from one attempt of a download to the next.
struct AttemptContext {
    const Address& address;
    TempFile& file;
    ResumeState& state;
    Observer& observer;
    const StopSource& stop;  // wakes the attempt's waits at once
    const Options& options;
    CURLSH* cookies;                                  // one in-memory cookie store per download
    std::function<void(const ResponseNames&)> named;  // told when an accepted body begins
    // What a Metalink document told of the file before it was asked for:
    // the checksums and length it must have and the other copies that may
    // bring ranges of it. None: only what the answers tell.
    const DescribedFile* described = nullptr;
    // Only the first server is asked: what its mirrors sent failed the
    // file's checksum, and is fetched again from it.
    bool firstServerAlone = false;
};

// One request from first byte sent to last byte written, and the extra range
// requests that share the file out when the server proves they are safe.
// Resumes from state.received with Range + If-Range when it can, else starts
// over with the file cut to nothing, and fetches none of state.written
// again; afterwards state.received is where the bytes written without a gap
// from the start end, and state.written what was written after that,
// whichever connection wrote it.
AttemptOutcome runAttempt(const AttemptContext& context);

}  // namespace download
