#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "curl_global.h"
#include "download/result.h"
#include "file_digest.h"
#include "segments.h"

namespace download {

class Observer;
class TempFile;

// What every extra request must match: the version the first response proved.
struct ProvenVersion {
    CURL* first = nullptr;  // its settings are copied
    // The address the first request ended at, if it was redirected, with the
    // login where it stayed on the same scheme, host and port.
    std::string redirectedTo;
    std::string validator;  // strong ETag or Last-Modified, sent as If-Range
    std::uint64_t total = 0;
    CURLSH* cookies = nullptr;     // shared with the first request: a copied handle has none
    FileDigest* digest = nullptr;  // what its answers' checksums must agree with
};

// One extra request for one segment of the file, on its own connection. Its
// answer must prove to be exactly that range of the proven version before a
// byte of it is written; it then writes at the segment's offsets, and stops
// early when another connection took over the end of its segment.
class RangeRequest {
  public:
    enum class Ending {
        Running,
        Done,     // its segment is written
        Refused,  // the server would not or could not give this range of this version
        Lost,     // the connection broke or stalled
        WriteFailed,
        ChecksumsDisagree,  // its answer told another checksum for the file
    };

    // A request with a small buffer is one of many; the others keep the
    // first request's large one, for speed where they carry much of the file.
    enum class Buffer { Large, Small };

    RangeRequest(CURLM* multi, const ProvenVersion& version, Segments& segments,
                 std::size_t segment, TempFile& file, Observer& observer, Buffer buffer);
    ~RangeRequest();
    RangeRequest(const RangeRequest&) = delete;
    RangeRequest& operator=(const RangeRequest&) = delete;

    bool started() const { return attached_; }
    CURL* easy() const { return easy_.get(); }
    std::size_t segment() const { return segment_; }
    // Called when the shared loop reports this transfer finished.
    void finished(CURLcode code);
    Ending ending() const { return ending_; }
    int writeError() const { return writeError_; }
    const std::optional<Result>& checksumConflict() const { return checksumConflict_; }
    std::uint64_t activity() const { return activity_; }
    std::chrono::steady_clock::time_point lastActiveAt() const { return lastActiveAt_; }

  private:
    static std::size_t onHeader(char* data, std::size_t, std::size_t size, void* self);
    static std::size_t onBody(char* data, std::size_t, std::size_t size, void* self);

    void configure(const ProvenVersion& version, Buffer buffer);
    bool provesRange();
    bool agreesOnChecksum(unsigned int origin);
    void noteActivity();

    CURLM* multi_;
    Segments& segments_;
    std::size_t segment_;
    TempFile& file_;
    Observer& observer_;
    std::string validator_;
    std::uint64_t total_;
    FileDigest* digest_;
    std::uint64_t first_;  // the range asked for, inclusive
    std::uint64_t last_;

    CurlEasy easy_;
    CurlSlist headers_;
    char errorText_[CURL_ERROR_SIZE] = {};
    bool attached_ = false;
    bool checked_ = false;
    Ending ending_ = Ending::Running;
    int writeError_ = 0;
    std::optional<Result> checksumConflict_;
    std::uint64_t activity_ = 0;
    std::chrono::steady_clock::time_point lastActiveAt_ = std::chrono::steady_clock::now();
};

}  // namespace download
