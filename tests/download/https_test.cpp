// TLS is always verified: against a CA made for this test, a valid certificate
// works, and a wrong host name or an unknown authority is refused with a message
// that says which.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <thread>

#include "download/download.h"
#include "test_certificates.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using download::Failure;

const std::string kContent = dltest::patternedContent(300 * 1024, 's');

// The certificates are made once, before the first test, and shared by the suite; downloads,
// observer and options are new for each test.
class Https : public testing::Test {
  protected:
    // The folder comes first because the certificates are made in it, and it has to outlive every
    // test that starts a server with them.
    static void SetUpTestSuite() {
        folder_ = new dltest::TempFolder;
        certificates_ = dltest::makeTestCertificates(folder_->path());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // Skipping here also keeps the test body from running, so the tests may use certificates_
    // without checking it.
    void SetUp() override {
        if (!certificates_) {
            GTEST_SKIP() << "the openssl command could not make test certificates";
        }
        options.caFile = certificates_->authority.string();
    }

    // Static, so it can be handed over as a plain function with &content. It ignores the request
    // and sends the whole file even when a range is asked for.
    static dltest::Reply content(const dltest::Request&, int) {
        dltest::Reply reply;
        reply.body = kContent;
        return reply;
    }

    static inline dltest::TempFolder* folder_ = nullptr;
    static inline std::optional<dltest::TestCertificates> certificates_;
    dltest::TempFolder downloads;
    dltest::RecordingObserver observer;
    download::Options options;
};

TEST_F(Https, AValidCertificateWorks) {
    dltest::TestServer server(&content, certificates_->valid);
    const auto result =
        download::downloadToFile(server.url("/f", "localhost"), downloads / "f", observer, options);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(downloads / "f") == kContent);
}

struct RefusedCase {
    const char* name;
    // A pointer to member, so the table only names an identity, and the loop looks it up in
    // certificates_ when it starts that row's server.
    dltest::TlsIdentity dltest::TestCertificates::*identity;
    const char* messagePart;
};

TEST_F(Https, ACertificateThatDoesNotCheckOutIsRefused) {
    const RefusedCase cases[] = {
        {"a certificate for another host name", &dltest::TestCertificates::wrongName,
         "it is not valid for the host name 127.0.0.1"},
        {"a certificate from an unknown authority", &dltest::TestCertificates::unknownAuthority,
         "it was not issued by a trusted certificate authority"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::TestServer server(&content, (*certificates_).*(c.identity));
        const auto result =
            download::downloadToFile(server.url("/f"), downloads / "f", observer, options);
        EXPECT_EQ(result.kind(), Failure::CertificateRefused) << result.message();
        // The whole message is compared, so a change to its wording, down to the full stop, has to
        // be made here too.
        EXPECT_EQ(result.message(),
                  std::string("The server's certificate was refused: ") + c.messagePart + ".");
        EXPECT_TRUE(downloads.names().empty());
        // The refusal must come during the handshake, before any part of the HTTP request is sent.
        EXPECT_TRUE(server.requests().empty()) << "the request went out over a refused connection";
    }
}

// A plain HTTP server, as nginx is on a port without TLS: whatever arrives,
// it answers 400 in plain HTTP at once and hangs up.
class PlainHttpServer {
  public:
    // The port stays 0 in the zeroed address, so the system picks a free one and getsockname reads
    // it back. The thread starts last, once the socket listens.
    PlainHttpServer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listen_ < 0 ||
            ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            // Accepts one connection and then ends, so each object serves a single attempt. When
            // no client came, the destructor's shutdown makes accept fail, and the thread leaves
            // here.
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char hello[512];
            (void)!::read(client, hello, sizeof hello);
            constexpr std::string_view kAnswer =
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::write(client, kAnswer.data(), kAnswer.size());
            ::close(client);
        });
    }
    // On Linux shutdown wakes a thread blocked in accept, which close alone does not; without it
    // the join could wait forever if nobody had connected.
    ~PlainHttpServer() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
    }
    PlainHttpServer(const PlainHttpServer&) = delete;
    PlainHttpServer& operator=(const PlainHttpServer&) = delete;
    int port() const { return port_; }

  private:
    // Opened before the constructor body runs; a failed call leaves a negative value, which the
    // constructor checks before it binds.
    int listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port_ = 0;
    std::thread thread_;
};

// A server that answers a secure connection in plain HTTP is told in plain
// words, never in the TLS library's, and never fetched without encryption.
TEST(PlainHttpAnswer, IsToldInPlainWords) {
    PlainHttpServer plain;
    dltest::TempFolder folder;
    dltest::RecordingObserver observer;
    const std::string address = "https://127.0.0.1:" + std::to_string(plain.port()) + "/hello.txt";
    // Default options and no test CA are enough, because the connection fails before any
    // certificate is exchanged.
    const auto result = download::downloadToFile(address, folder / "hello.txt", observer);
    EXPECT_EQ(result.kind(), download::Failure::PlainHttpAnswer) << result.message();
    EXPECT_NE(result.message().find("answered in plain HTTP"), std::string::npos)
        << result.message();
    // Fragments typical of OpenSSL's own error strings; finding one would mean that the library's
    // text had leaked into the message.
    for (const char* raw : {"OpenSSL", "error:", "SSL routines"}) {
        EXPECT_EQ(result.message().find(raw), std::string::npos) << result.message();
    }
    EXPECT_TRUE(folder.names().empty());
}

}  // namespace
