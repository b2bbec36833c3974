/*
 * Serves HTTP/1.1 replies, plain or over TLS, that a test's handler makes up, including broken,
 * slow and endless ones. One thread polls the listening socket and two pipes and starts a thread
 * for each connection; that thread reads one request, records it, asks the handler and sends the
 * reply, then closes. The test's thread steers the accepting thread through the control pipe. The
 * stop pipe is written once, by the destructor, and never read, so its byte wakes whatever polls
 * it. Requests and listening state are shared under mutex_.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace dltest {

namespace {

// tolower is undefined for negative values, so each character passes through unsigned char.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The '\r' is in the set because getline splits the head at '\n' only. Text that is all blanks
// gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
}

// Header names are stored in lower case, so lookups must use lower case too. When a name comes
// twice the last value stays.
Request parseRequest(const std::string& head) {
    Request request;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    std::istringstream requestLine(line);
    requestLine >> request.method >> request.target;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            request.headers[lowerCase(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
        }
    }
    return request;
}

// A socket listening on host (an IPv4 address of this machine) and port
// (0: any free one); -1 if it cannot. Addresses are reused, so that the
// same port can be listened on again while connections it served wait out
// their close.
int listenOn(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Takes only a numeric address; a name such as "localhost" ends here with -1.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// An absent header and an empty one look the same to the caller.
std::string Request::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string{} : found->second;
}

// A request with If-Range counts as a continuation, whatever its range. Without one, "bytes=0-"
// and "bytes=0-99" both count as from the start.
bool asksFromTheStart(const Request& request) {
    const std::string range = request.header("range");
    return request.header("if-range").empty() && (range.empty() || range.starts_with("bytes=0-"));
}

// Answers a Range request with 206 and the bytes asked for, or 416 if it starts past the end;
// otherwise the reply carries the whole content.
Reply serveContent(const Request& request, const std::string& content, const std::string& etag,
                   const std::string& lastModified) {
    Reply reply;
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    if (!etag.empty()) {
        reply.headers.emplace_back("ETag", etag);
    }
    if (!lastModified.empty()) {
        reply.headers.emplace_back("Last-Modified", lastModified);
    }
    const std::string range = request.header("range");
    const std::string ifRange = request.header("if-range");
    // If-Range has to equal the current ETag or date exactly. If it does not, the whole content
    // goes out, so that the client does not join parts of two different contents.
    const bool unchanged = ifRange.empty() || ifRange == etag || ifRange == lastModified;
    if (range.starts_with("bytes=") && unchanged) {
        const std::size_t dash = range.find('-');
        // "bytes=120000-" has its dash at 12, so the six characters from 6 give 120000 and `to`
        // stays empty, meaning up to the end.
        const std::size_t from = std::stoul(range.substr(6, dash - 6));
        const std::string to = range.substr(dash + 1);
        // The last byte of 300000 is number 299999, so a range from 300000 is already past the
        // end.
        if (from >= content.size()) {
            reply.status = 416;
            reply.reason = "Range Not Satisfiable";
            reply.headers.emplace_back("Content-Range",
                                       "bytes */" + std::to_string(content.size()));
            return reply;
        }
        // A range that runs past the end is cut at the end.
        const std::size_t last =
            to.empty() ? content.size() - 1 : std::min(std::stoul(to), content.size() - 1);
        reply.status = 206;
        reply.reason = "Partial Content";
        reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                        std::to_string(last) + "/" +
                                                        std::to_string(content.size()));
        // Both ends of a range are included: 0-99 is 100 bytes.
        reply.body = content.substr(from, last - from + 1);
    } else {
        reply.body = content;
    }
    return reply;
}

// Spoils only partial replies, so that the first, whole download goes through as the handler made
// it.
Reply withFault(Reply reply, RangeFault fault) {
    if (reply.status != 206) {
        return reply;
    }
    switch (fault) {
        case RangeFault::None:
            break;
        case RangeFault::OwnChecksum:
            // The SHA-256 of "abc".
            reply.headers.emplace_back("Repr-Digest",
                                       "sha-256=:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=:");
            break;
        case RangeFault::TenBytesMore:
            // Content-Range still tells the old length, while answer() takes Content-Length from
            // the longer body unless the reply sets its own.
            reply.body += "0123456789";
            break;
        case RangeFault::TenBytesMoreChunked:
            reply.body += "0123456789";
            // A trailer makes answer() send the reply chunked, so here no Content-Length gives the
            // extra bytes away.
            reply.trailers.emplace_back("X-Served-By", "a mirror");
            break;
    }
    return reply;
}

// One accepted socket, plain or TLS.
class TestServer::Connection {
  public:
    // The handshake is done here, on the connection's own thread, so a slow client does not hold
    // up accepting others.
    Connection(int fd, SSL_CTX* tls) : fd_(fd) {
        if (tls != nullptr) {
            ssl_ = SSL_new(tls);
            SSL_set_fd(ssl_, fd_);
            handshakeOk_ = SSL_accept(ssl_) == 1;
        }
    }
    // SSL_set_fd leaves the socket's closing to its owner, so it is closed here after SSL_free.
    ~Connection() {
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
        }
        ::close(fd_);
    }
    // A copy would free the TLS state and close the socket a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_; }
    bool usable() const { return handshakeOk_; }

    std::optional<std::string> readHead() {
        std::string head;
        char buffer[4096];
        // Searches all that has been read so far, as the blank line may be split between two
        // reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const long got = ssl_ != nullptr ? SSL_read(ssl_, buffer, sizeof buffer)
                                             : ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return std::nullopt;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
        return head;
    }

    bool send(const char* data, std::size_t size) {
        // One call may take only part of the data, so it goes on from where the last one stopped.
        while (size > 0) {
            const long sent = ssl_ != nullptr ? SSL_write(ssl_, data, static_cast<int>(size))
                                              : ::send(fd_, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

  private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool handshakeOk_ = true;
};

TestServer::TestServer(Handler handler, std::optional<TlsIdentity> tls, std::string host)
    : handler_(std::move(handler)), host_(std::move(host)) {
    // A client that hangs up mid-reply must not kill the test process; TLS writes
    // cannot ask for MSG_NOSIGNAL.
    ::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        tls_.reset(SSL_CTX_new(TLS_server_method()));
        if (SSL_CTX_use_certificate_chain_file(tls_.get(), tls->certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls_.get(), tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("test server: cannot load " + tls->certificate.string());
        }
    }
    if (::pipe(stopPipe_) != 0 || ::pipe(controlPipe_) != 0) {
        throw std::runtime_error("test server: pipe failed");
    }
    // Port 0 lets the system pick a free port, which getsockname then tells.
    listenFd_ = listenOn(host_, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (listenFd_ < 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("test server: cannot listen on " + host_);
    }
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the sockets, the pipes and the TLS context at once.
    thread_ = std::thread([this] { serve(); });
}

// The accepting thread is joined first: it alone adds to connectionThreads_, so the list no longer
// changes while it is walked. The pipes are closed last, since the threads poll the stop pipe
// until they end.
TestServer::~TestServer() {
    (void)!::write(stopPipe_[1], "x", 1);
    thread_.join();
    for (auto& connection : connectionThreads_) {
        connection.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
    for (const int fd : {stopPipe_[0], stopPipe_[1], controlPipe_[0], controlPipe_[1]}) {
        ::close(fd);
    }
}

void TestServer::stopListening() {
    command('p', false);
}

bool TestServer::listenAgain() {
    return command('l', true);
}

// Hands what to the accepting thread and waits until it is done.
bool TestServer::command(char what, bool listening) {
    // Held from before the write until the wait lets go of it, so obey() cannot publish its
    // outcome between the reset of listenFailed_ and the wait.
    std::unique_lock lock(mutex_);
    listenFailed_ = false;
    if (::write(controlPipe_[1], &what, 1) != 1) {
        return false;
    }
    // If the server is already in the state asked for, this returns at once.
    obeyed_.wait(lock, [&] { return listening_ == listening || listenFailed_; });
    return !listenFailed_;
}

// Runs on the accepting thread, the one user of listenFd_ while it runs, so the descriptor needs
// no lock; only the outcome that command() waits for does. A command for the state already reached
// changes nothing.
void TestServer::obey(char command) {
    int fd = listenFd_;
    if (command == 'p' && fd >= 0) {
        ::close(fd);
        fd = -1;
    } else if (command == 'l' && fd < 0) {
        // The port is the one first given, so addresses handed out by url() hold again.
        fd = listenOn(host_, port_);
    }
    listenFd_ = fd;
    {
        std::lock_guard lock(mutex_);
        listening_ = fd >= 0;
        listenFailed_ = command == 'l' && fd < 0;
    }
    obeyed_.notify_all();
}

// Another host can be given to reach the same server under a different name, such as one its
// certificate does or does not carry.
std::string TestServer::url(const std::string& path, const std::string& host) const {
    return std::string(tls_ ? "https://" : "http://") + (host.empty() ? host_ : host) + ":" +
           std::to_string(port_) + path;
}

// A copy, since connection threads may add to the list while the test reads it.
std::vector<Request> TestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts requests since the server began, not since the call; false if the deadline passes first.
bool TestServer::waitForRequests(std::size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, deadline, [&] { return requests_.size() >= count; });
}

void TestServer::serve() {
    for (;;) {
        // A closed listening socket (-1) is passed over by poll.
        pollfd watched[3] = {
            {listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}, {controlPipe_[0], POLLIN, 0}};
        // A signal (glibc's, when a test changes the process's user) ends
        // the poll with nothing ready; accept would then block for good.
        if (::poll(watched, 3, -1) <= 0) {
            continue;
        }
        // Looked at before the other two, so that waiting connections cannot delay the stop.
        if (watched[1].revents != 0) {
            return;
        }
        if (watched[2].revents != 0) {
            char command = 0;
            if (::read(controlPipe_[0], &command, 1) == 1) {
                obey(command);
            }
            // The command may have closed or replaced the listening socket, so what poll said
            // about it no longer holds; the next round polls the new one.
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            connectionThreads_.emplace_back([this, fd] { serveConnection(fd); });
        }
    }
}

void TestServer::serveConnection(int fd) {
    if (cutHandshakes_) {
        // Waits for the client's first bytes before hanging up, so the cut falls after the client
        // began its handshake.
        char hello[4096];
        (void)!::recv(fd, hello, sizeof hello, 0);
        ::close(fd);
        return;
    }
    Connection connection(fd, tls_.get());
    if (connection.usable()) {
        answer(connection);
    }
}

// Counts one request as being answered until done() or its end.
class TestServer::Answering {
  public:
    explicit Answering(std::atomic<int>& count) : count_(count) { ++count_; }
    ~Answering() { done(); }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;
    // May be called more than once: the reply's sender calls it early, the destructor again, and
    // the count goes down just once.
    void done() {
        if (!done_) {
            done_ = true;
            --count_;
        }
    }

  private:
    std::atomic<int>& count_;
    bool done_ = false;
};

void TestServer::answer(Connection& connection) {
    const auto head = connection.readHead();
    if (!head) {
        return;
    }
    Request request = parseRequest(*head);
    int index = 0;
    // Optional so that it can be made under the lock below and yet live until the reply is over.
    std::optional<Answering> answering;
    {
        // Recording and counting happen under one lock, so a test that sees the request in the
        // list also finds it counted as being answered. The index is the number of requests before
        // it, 0 for the first.
        std::lock_guard lock(mutex_);
        index = static_cast<int>(requests_.size());
        requests_.push_back(request);
        answering.emplace(answering_);
    }
    arrived_.notify_all();
    // Called without mutex_, on this connection's thread: two requests may be in the handler at
    // once, and what it shares it must lock itself.
    const Reply reply = handler_(request, index);
    if (!pause(reply.answerAfter)) {
        return;
    }

    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        text += name + ": " + value + "\r\n";
    }
    // Trailers can only follow a chunked body, so having one decides the framing.
    const bool chunked = !reply.trailers.empty() || reply.loseFinalChunk;
    if (chunked) {
        text += "Transfer-Encoding: chunked\r\n";
    } else if (!reply.endless) {
        // The reply may announce a length other than its body's. An endless one announces none and
        // ends when the connection closes.
        text +=
            "Content-Length: " + std::to_string(reply.contentLength.value_or(reply.body.size())) +
            "\r\n";
    }
    text += "Connection: close\r\n\r\n";
    // Here the head is the whole reply. It is counted as done before it is sent, as the client
    // could otherwise have it all and the test still see it as being answered.
    if (reply.body.empty() && !chunked && !reply.endless) {
        answering->done();
    }
    if (!connection.send(text.data(), text.size())) {
        return;
    }
    if (!chunked) {
        sendBody(connection, reply, *answering);
    } else {
        sendChunked(connection, reply, *answering);
    }
}

// The body in one chunk, then the trailers. An empty body has no chunk of
// its own: a chunk of size 0 ends the body.
void TestServer::sendChunked(Connection& connection, const Reply& reply, Answering& answering) {
    std::string text;
    if (!reply.body.empty()) {
        char size[32];
        // The size is in hexadecimal: a body of 300 bytes begins with "12c".
        std::snprintf(size, sizeof size, "%zx\r\n", reply.body.size());
        text = size + reply.body + "\r\n";
    }
    // The chunk arrives whole, but the "0" chunk that would end the body does not, so the client
    // sees the connection close in the middle of it.
    if (reply.loseFinalChunk) {
        answering.done();
        connection.send(text.data(), text.size());
        return;
    }
    text += "0\r\n";
    for (const auto& [name, value] : reply.trailers) {
        text += name + ": " + value + "\r\n";
    }
    text += "\r\n";
    answering.done();
    connection.send(text.data(), text.size());
}

void TestServer::sendBody(Connection& connection, const Reply& reply, Answering& answering) {
    // Repeats the body until the client hangs up or the server stops. With no pace set, pause()
    // does not wait and only looks for the stop.
    while (reply.endless && !reply.body.empty()) {
        if (!connection.send(reply.body.data(), reply.body.size()) || !pause(reply.pace)) {
            return;
        }
    }
    const std::size_t end = std::min(reply.cutAfter.value_or(reply.body.size()), reply.body.size());
    // Without a pace the whole body is one piece. With one, a piece is at least one byte, as a
    // size of 0 would keep the loop below from ever moving on.
    const std::size_t piece = reply.pace.count() > 0 ? std::max<std::size_t>(reply.piece, 1) : end;
    if (reply.pace.count() > 0) {
        // Room for a whole piece in the socket at once, so that each piece
        // leaves as one burst: were this thread kept from the processor
        // half-way through a piece, as a busy machine may, the client would
        // see two bursts and a silence where the server meant one.
        const int room = static_cast<int>(std::min<std::size_t>(4 * piece, 64 * 1024 * 1024));
        ::setsockopt(connection.fd(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    }
    if (end == 0) {
        answering.done();
    }
    for (std::size_t sent = 0; sent < end; sent += piece) {
        // Marks the reply done just before its last piece: with 10 bytes in pieces of 4, at 8,
        // where only the 2 bytes left are sent.
        if (sent + piece >= end) {
            answering.done();
        }
        if (!connection.send(reply.body.data() + sent, std::min(piece, end - sent))) {
            return;
        }
        if (reply.pace.count() > 0 && !pause(reply.pace)) {
            return;
        }
    }
    // Keeps the connection open in silence after the last byte sent; returning would close it and
    // the client would see an end instead of a stall.
    if (reply.stallAtCut) {
        waitForHangUp(connection.fd());
    }
}

// False when the server is stopping.
bool TestServer::pause(std::chrono::milliseconds duration) const {
    // Sleeps by polling the stop pipe, so the destructor need not wait out a long pause: its byte
    // ends the poll at once.
    pollfd stop{stopPipe_[0], POLLIN, 0};
    return ::poll(&stop, 1, static_cast<int>(duration.count())) == 0;
}

void TestServer::waitForHangUp(int fd) const {
    // POLLRDHUP tells when the client closes its side; the stop pipe lets the server end even if
    // the client never does.
    pollfd watched[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stopPipe_[0], POLLIN, 0}};
    ::poll(watched, 2, -1);
}

}  // namespace dltest
