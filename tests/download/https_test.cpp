// TLS is always verified: against a CA made for this test, a valid certificate
// works, and a wrong host name or an unknown authority is refused with a message
// that says which.
#include <gtest/gtest.h>

#include "download/download.h"
#include "test_certificates.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using download::Failure;

const std::string kContent = dltest::patternedContent(300 * 1024, 's');

class Https : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new dltest::TempFolder;
        certificates_ = dltest::makeTestCertificates(folder_->path());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!certificates_) {
            GTEST_SKIP() << "the openssl command could not make test certificates";
        }
        options.caFile = certificates_->authority.string();
    }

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
        EXPECT_EQ(result.message(),
                  std::string("The server's certificate was refused: ") + c.messagePart + ".");
        EXPECT_TRUE(downloads.names().empty());
        EXPECT_TRUE(server.requests().empty()) << "the request went out over a refused connection";
    }
}

}  // namespace
