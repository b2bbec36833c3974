/*
 * Runs one libcurl transfer on a shared multi handle and passes its answer and body to an Owner.
 * take attaches the request; libcurl then calls onHeader and onBody, and the owner judges the
 * answer once, before its first byte is written. endNow ends a transfer from outside by detaching
 * the handle. The callbacks only decide an ending and return endTransferEarly's value, since
 * libcurl forbids removing a handle from within its callbacks.
 */
#include "worker.h"

#include <string_view>
#include <utility>

#include "header_values.h"

namespace download {

Worker::Worker(CURLM* multi, Request request, Owner& owner, int id)
    : multi_(multi), owner_(owner), id_(id) {
    take(std::move(request));
}

Worker::~Worker() {
    if (attached_) {
        if (!ending_.decided()) {
            endTransferEarly(easy());
        }
        curl_multi_remove_handle(multi_, easy());
    }
}

// Its answer comes here, and its transfer runs in the shared loop from now.
void Worker::take(Request request) {
    request_ = std::move(request);
    if (!request_) {
        return;
    }
    CURL* handle = easy();
    // libcurl keeps raw pointers to errorText_ and this, so the worker must stay at its address
    // while attached.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Worker::onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    startedAt_ = std::chrono::steady_clock::now();
    attached_ = curl_multi_add_handle(multi_, handle) == CURLM_OK;
}

void Worker::again(Request request) {
    if (attached_) {
        // Detached before take, which replaces request_ and with it the handle that easy()
        // returns.
        curl_multi_remove_handle(multi_, easy());
        attached_ = false;
    }
    answered_ = false;
    bodyBytes_ = 0;
    segment_.reset();
    ending_ = {};  // a new request, whose ending is its own
    result_.reset();
    errorText_[0] = '\0';
    noteActivity();
    take(std::move(request));
}

void Worker::abandon() {
    endNow(Ending::Lost, CURLE_OPERATION_TIMEDOUT);
}

void Worker::stop() {
    endNow(Ending::Done, CURLE_OK);
}

void Worker::endNow(Ending ending, CURLcode result) {
    if (attached_) {
        curl_multi_remove_handle(multi_, easy());
        attached_ = false;
    }
    // result_ is overwritten even if an ending was decided earlier.
    result_ = result;
    ending_.decide(ending);
}

void Worker::noteActivity() {
    lastActiveAt_ = std::chrono::steady_clock::now();
}

std::size_t Worker::onHeader(char* data, std::size_t, std::size_t size, void* self) {
    auto& worker = *static_cast<Worker*>(self);
    worker.noteActivity();
    const std::string_view line(data, size);
    // Each response of a redirect chain starts with a status line; keep the last one's phrase.
    if (line.starts_with("HTTP/")) {
        worker.reasonPhrase_ = reasonPhraseOf(line);
    }
    return size;
}

// The hot path: straight from libcurl's buffer to the file, no copy.
std::size_t Worker::onBody(char* data, std::size_t, std::size_t size, void* self) {
    auto& worker = *static_cast<Worker*>(self);
    worker.noteActivity();
    // A refused first chunk is neither counted nor written, so bodyBytes_ stays 0.
    if (!worker.answered_) {
        worker.answered_ = true;
        if (!worker.owner_.answered(worker)) {
            worker.end(Ending::Refused);
            return endTransferEarly(worker.easy());
        }
    }
    if (worker.owner_.stopRequested()) {
        worker.end(Ending::Stopped);
        return endTransferEarly(worker.easy());
    }
    worker.bodyBytes_ += size;
    worker.lastBodyAt_ = worker.lastActiveAt_;
    const std::size_t taken = worker.owner_.write(worker, data, size);
    return taken < size ? endTransferEarly(worker.easy()) : size;
}

void Worker::finished(CURLcode code) {
    // Set before the owner is asked, so running() is already false in answered().
    result_ = code;
    // Without a body onBody never ran, so a successful empty answer is still unjudged here.
    if (code == CURLE_OK && !answered_ && !ending_.decided()) {
        answered_ = true;
        if (!owner_.answered(*this)) {
            end(Ending::Refused);
        }
    }
}

}  // namespace download
