#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "ending_latch.h"
#include "request_recipe.h"

namespace download {

// One connection of a download, fetching one range of the file. Every
// connection is one of these: the first differs only in its settings (it
// follows redirects and may ask for the whole file or an open range), and
// its answer, judged by its owner, decides what the others may fetch.
class Worker {
  public:
    enum class Ending {
        Running,
        Done,     // its range is written, or another connection took over the rest
        Refused,  // its answer was not what it asked for; its owner knows why
        Lost,     // the connection broke or went silent
        WriteFailed,
        Stopped,  // the download was asked to stop
    };

    // Where a worker's answer is judged and its bytes go.
    class Owner {
      public:
        virtual ~Owner() = default;
        // The answer's body begins: false refuses it.
        virtual bool answered(Worker& worker) = 0;
        // Bytes of the body in order; how many were taken. Fewer than
        // size ends the worker, with the ending set.
        virtual std::size_t write(Worker& worker, const char* data, std::size_t size) = 0;
        virtual bool stopRequested() const = 0;
    };

    // The worker takes over request's callbacks and adds it to multi.
    Worker(CURLM* multi, Request request, Owner& owner, int id);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    int id() const { return id_; }
    CURL* easy() const { return request_.easy.get(); }
    bool started() const { return attached_; }
    // Its transfer goes on: started, not ended, and not reported finished.
    bool running() const { return attached_ && !ending_.decided() && !result_; }
    std::optional<std::size_t> segment() const { return segment_; }
    // Which of the servers that hold the file it asks: 0, the first one's.
    std::size_t source() const { return source_; }
    void setSource(std::size_t source) { source_ = source; }
    void setSegment(std::size_t segment) { segment_ = segment; }
    // The reason phrase of the last status line, as the server sent it.
    const std::string& reasonPhrase() const { return reasonPhrase_; }
    const char* errorText() const { return errorText_; }

    // Running until decided; decided once, by whatever ends it first.
    Ending ending() const { return ending_.ending().value_or(Ending::Running); }
    void end(Ending ending) { ending_.decide(ending); }
    int writeError() const { return writeError_; }
    void failedWriting(int error) {
        if (ending_.decide(Ending::WriteFailed)) {
            writeError_ = error;
        }
    }
    // Called when the shared loop reports this transfer finished; code is
    // libcurl's. An answer without a body is judged now.
    void finished(CURLcode code);
    // Asks again with request in place of the one whose answer was of no use.
    void again(Request request);
    // Ends the transfer now, as lost: it went silent.
    void abandon();

    // The range it asked for: from its first byte to end, exclusive
    // (kOpenEnd: to the end of the file, or of the answer).
    std::uint64_t askedFrom() const { return askedFrom_; }
    std::uint64_t askedEnd() const { return askedEnd_; }
    void asked(std::uint64_t from, std::uint64_t end) {
        askedFrom_ = from;
        askedEnd_ = end;
    }
    std::optional<CURLcode> result() const { return result_; }

    // When its request was added to the loop, where its pace is counted from.
    std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
    // What its answer's body brought so far, and when it last brought any.
    std::uint64_t bodyBytes() const { return bodyBytes_; }
    std::chrono::steady_clock::time_point lastBodyAt() const { return lastBodyAt_; }
    // Ends the transfer now, its range written as far as it is wanted.
    void stop();

    // When the last header line or chunk arrived; the stall clock.
    std::chrono::steady_clock::time_point lastActiveAt() const { return lastActiveAt_; }

  private:
    static std::size_t onHeader(char* data, std::size_t, std::size_t size, void* self);
    static std::size_t onBody(char* data, std::size_t, std::size_t size, void* self);
    void noteActivity();
    void endNow(Ending ending, CURLcode result);
    void take(Request request);

    CURLM* multi_;
    Request request_;
    Owner& owner_;
    int id_;
    std::uint64_t askedFrom_ = 0;
    std::uint64_t askedEnd_ = std::numeric_limits<std::uint64_t>::max();
    char errorText_[CURL_ERROR_SIZE] = {};
    std::string reasonPhrase_;
    bool attached_ = false;
    bool answered_ = false;
    std::optional<std::size_t> segment_;
    std::size_t source_ = 0;
    EndingLatch<Ending> ending_;
    std::optional<CURLcode> result_;
    int writeError_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
    std::uint64_t bodyBytes_ = 0;
    std::chrono::steady_clock::time_point lastBodyAt_;
    std::chrono::steady_clock::time_point lastActiveAt_ = std::chrono::steady_clock::now();
};

}  // namespace download
