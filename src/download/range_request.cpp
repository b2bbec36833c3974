#include "range_request.h"

#include <curl/header.h>

#include <algorithm>
#include <cerrno>

#include "answer.h"
#include "download/observer.h"
#include "header_values.h"
#include "sent_digest.h"
#include "temp_file.h"

namespace download {

namespace {

// Many connections are opened where each one is slow, so a smaller buffer
// than the first connection's keeps eight of them light.
constexpr long kSmallBufferBytes = 128 * 1024;

}  // namespace

RangeRequest::RangeRequest(CURLM* multi, const ProvenVersion& version, Segments& segments,
                           std::size_t segment, TempFile& file, Observer& observer, Buffer buffer)
    : multi_(multi),
      segments_(segments),
      segment_(segment),
      file_(file),
      observer_(observer),
      validator_(version.validator),
      total_(version.total),
      digest_(version.digest),
      first_(segments[segment].next),
      last_(segments[segment].end - 1),
      easy_(curl_easy_duphandle(version.first)) {
    if (!easy_) {
        return;
    }
    configure(version, buffer);
    attached_ = curl_multi_add_handle(multi_, easy_.get()) == CURLM_OK;
}

RangeRequest::~RangeRequest() {
    if (attached_) {
        if (ending_ == Ending::Running) {
            endTransferEarly(easy_.get());
        }
        curl_multi_remove_handle(multi_, easy_.get());
    }
}

// The first request's settings are copied; these are what differ, all in one place.
void RangeRequest::configure(const ProvenVersion& version, Buffer buffer) {
    CURL* easy = easy_.get();
    if (!version.redirectedTo.empty()) {
        // It holds the login only where the redirect stayed on the same host.
        curl_easy_setopt(easy, CURLOPT_URL, version.redirectedTo.c_str());
        curl_easy_setopt(easy, CURLOPT_USERPWD, nullptr);
        curl_easy_setopt(easy, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(easy, CURLOPT_PASSWORD, nullptr);
    }
    // The session cookies the first request's redirects collected go along.
    curl_easy_setopt(easy, CURLOPT_SHARE, version.cookies);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    // A redirect now would mean another file, perhaps another version.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The first request may have been ended early, which forbids its reuse.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 0L);
    const std::string range = std::to_string(first_) + "-" + std::to_string(last_);
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    const std::string ifRange = "If-Range: " + validator_;
    headers_.reset(curl_slist_append(nullptr, ifRange.c_str()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
    if (buffer == Buffer::Small) {
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kSmallBufferBytes);
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &RangeRequest::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RangeRequest::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

void RangeRequest::noteActivity() {
    ++activity_;
    lastActiveAt_ = std::chrono::steady_clock::now();
}

std::size_t RangeRequest::onHeader(char*, std::size_t, std::size_t size, void* self) {
    static_cast<RangeRequest*>(self)->noteActivity();
    return size;
}

std::size_t RangeRequest::onBody(char* data, std::size_t, std::size_t size, void* self) {
    auto& request = *static_cast<RangeRequest*>(self);
    request.noteActivity();
    if (!request.checked_) {
        request.checked_ = true;
        if (!request.provesRange()) {
            request.ending_ = Ending::Refused;
            return endTransferEarly(request.easy_.get());
        }
        if (!request.agreesOnChecksum(CURLH_HEADER)) {
            return endTransferEarly(request.easy_.get());
        }
    }
    if (request.observer_.stopRequested()) {
        return endTransferEarly(request.easy_.get());
    }
    const Segments::Segment& segment = request.segments_[request.segment_];
    const std::size_t allowed =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, segment.left()));
    if (!request.file_.writeAt(segment.next, data, allowed)) {
        request.writeError_ = errno;
        request.ending_ = Ending::WriteFailed;
        return endTransferEarly(request.easy_.get());
    }
    request.segments_.wrote(request.segment_, allowed);
    request.observer_.progress(request.segments_.received(), request.total_);
    if (segment.left() == 0 && (allowed < size || segment.end <= request.last_)) {
        // Another connection fetches the rest of the range asked for.
        request.ending_ = Ending::Done;
        return endTransferEarly(request.easy_.get());
    }
    return size;
}

bool RangeRequest::provesRange() {
    AnswerAsked asked;
    asked.from = first_;
    asked.last = last_;
    asked.ranged = true;
    asked.total = total_;
    asked.validator = validator_;
    asked.proven = true;
    return judgeAnswer(asked, readAnswer(easy_.get(), {})).verdict == Judgement::Verdict::Range;
}

// A range's answer tells the checksum of the whole file, as the first
// response did, or in its place when that told none.
bool RangeRequest::agreesOnChecksum(unsigned int origin) {
    const auto digest = sentDigest(easy_.get(), origin);
    if (!digest || digest_ == nullptr) {
        return true;
    }
    checksumConflict_ = digest_->expect(*digest);
    if (checksumConflict_) {
        ending_ = Ending::ChecksumsDisagree;
        return false;
    }
    return true;
}

void RangeRequest::finished(CURLcode code) {
    if (ending_ != Ending::Running) {
        return;
    }
    if (code == CURLE_OK && checked_ && !agreesOnChecksum(CURLH_TRAILER)) {
        return;
    }
    if (!checked_) {
        // A reply without a body (a 503 with nothing in it, say) proves no range.
        ending_ = code == CURLE_OK ? Ending::Refused : Ending::Lost;
        return;
    }
    ending_ = code == CURLE_OK && segments_[segment_].left() == 0 ? Ending::Done : Ending::Lost;
}

}  // namespace download
