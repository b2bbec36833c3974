#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dltest {

struct Request {
    std::string method;
    std::string target;                          // path and query, as sent
    std::map<std::string, std::string> headers;  // names in lower case

    std::string header(const std::string& lowerCaseName) const;
};

// What the server sends back, including the ways it can misbehave.
struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::size_t> contentLength;  // announced length; body.size() when absent
    std::optional<std::size_t> cutAfter;       // hang up after this many body bytes
    bool stallAtCut = false;                   // at the cut, go silent instead of hanging up
    std::chrono::milliseconds pace{0};         // pause between pieces of the body
    std::size_t piece = 16 * 1024;             // the size of those pieces
    std::chrono::milliseconds answerAfter{0};  // pause before the answer, as a far server's
    bool endless = false;  // no length announced; the body is sent again and again until hang-up
    // Header fields sent after the body; the body then goes in chunks.
    std::vector<std::pair<std::string, std::string>> trailers;
    // The body in one chunk, then a hang-up where the final, empty chunk belongs.
    bool loseFinalChunk = false;
};

// Asks for the file from its first byte, without If-Range: no Range, or the
// range a new download asks for first.
bool asksFromTheStart(const Request& request);

// Answers the index-th request (0-based, counted over the server's life).
using Handler = std::function<Reply(const Request&, int index)>;

// A 200 with content, or a 206 with the range asked for ("a-" or "a-b", cut
// at the end of content; a 416 when it begins after it) when
// If-Range (if any) names the current ETag or Last-Modified, as a
// well-behaved server that offers ranges would.
Reply serveContent(const Request& request, const std::string& content, const std::string& etag,
                   const std::string& lastModified = {});

// Ways a mirror can answer its range rightly and still misbehave.
enum class RangeFault {
    None,
    OwnChecksum,          // a Repr-Digest of its own, of other bytes
    TenBytesMore,         // 10 bytes past its Content-Range, counted in its Content-Length
    TenBytesMoreChunked,  // the same in chunks, announced nowhere but in Content-Range
};

// reply, a 206 as serveContent makes one, spoiled as fault says; any other
// reply as it is.
Reply withFault(Reply reply, RangeFault fault);

// Key and certificate files for a TLS server.
struct TlsIdentity {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// An HTTP/1.1 server on 127.0.0.1 (or another IPv4 address of this machine)
// and an ephemeral port. Each connection is served on a thread of its own,
// so several can be open at once, and closed after one reply.
class TestServer {
  public:
    explicit TestServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt,
                        std::string host = "127.0.0.1");
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:port" + path (https:// with TLS), with the address it
    // listens on; host replaces that if given.
    std::string url(const std::string& path, const std::string& host = "") const;
    std::vector<Request> requests() const;
    // Requests being answered now, this one included when asked from a
    // handler. A reply stops counting just before its last byte goes out, so
    // that a client who asks again after a whole reply never finds the
    // earlier one still counted.
    int answering() const { return answering_.load(); }
    // True once count requests have arrived, false if the deadline passes first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds deadline) const;

    // Closes the listening socket, as a server that was shut down does: new
    // connections are refused from the return on, while the ones open are
    // answered to their end. May be called from a handler.
    void stopListening();
    // Listens again on the same port; false if the port could not be had.
    bool listenAgain();
    // While cut, every new connection is closed once the client's first
    // bytes (a TLS ClientHello) arrive, as a network that drops mid-handshake.
    void cutHandshakes(bool cut) { cutHandshakes_ = cut; }

  private:
    class Connection;

    void serve();
    // Done on the accepting thread, which alone touches listenFd_.
    void obey(char command);
    bool command(char what, bool listening);
    void serveConnection(int fd);
    void answer(Connection& connection);
    class Answering;
    void sendBody(Connection& connection, const Reply& reply, Answering& answering);
    void sendChunked(Connection& connection, const Reply& reply, Answering& answering);
    bool pause(std::chrono::milliseconds duration) const;
    void waitForHangUp(int fd) const;

    Handler handler_;
    std::string host_;  // the address it listens on
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls_{nullptr, &SSL_CTX_free};
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int controlPipe_[2] = {-1, -1};  // stopListening and listenAgain, for the accepting thread
    bool listening_ = true;          // under mutex_
    bool listenFailed_ = false;      // under mutex_
    mutable std::condition_variable obeyed_;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Request> requests_;
    std::atomic<int> answering_{0};
    std::atomic<bool> cutHandshakes_{false};
    std::thread thread_;
    std::vector<std::thread> connectionThreads_;  // only the accepting thread touches it
};

}  // namespace dltest
