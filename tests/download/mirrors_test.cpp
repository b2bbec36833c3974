// Other servers' copies of the file, named by the first answer's Link header
// beside a checksum of the whole file: ranges come from them too, each
// mirror's answer must be its range of a file of the same length, and the
// checksum proves every byte. Nothing private of the first server's ever
// reaches a mirror.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using dltest::Reply;
using dltest::Request;
using download::Failure;

const std::string kContent = dltest::patternedContent(2 * 1024 * 1024, 'm');
const std::string kLie = dltest::patternedContent(2 * 1024 * 1024, 'x');

enum class Mirror { Honest, Lying, Dying, OtherLength };

// A mirror serving its copy slowly enough that every server gets a share.
Reply mirrored(const Request& request, Mirror kind) {
    const std::string& copy = kind == Mirror::Lying         ? kLie
                              : kind == Mirror::OtherLength ? kContent + "tail"
                                                            : kContent;
    Reply reply = dltest::serveContent(request, copy, "\"its-own\"");
    reply.pace = std::chrono::milliseconds(10);
    if (kind == Mirror::Dying) {
        reply.cutAfter = reply.body.size() / 2;
    }
    return reply;
}

class Mirrors : public testing::Test {
  protected:
    void serve(Mirror second, bool withChecksum = true) {
        mirrors_.push_back(std::make_unique<dltest::TestServer>(
            [](const Request& request, int) { return mirrored(request, Mirror::Honest); }));
        mirrors_.push_back(std::make_unique<dltest::TestServer>(
            [second](const Request& request, int) { return mirrored(request, second); }));
        const std::string links = "<" + mirrors_[0]->url("/copy.bin") +
                                  ">; rel=duplicate; pri=1, <" + mirrors_[1]->url("/copy.bin") +
                                  ">; rel=duplicate; pri=2";
        origin_ = std::make_unique<dltest::TestServer>([=](const Request& request, int) {
            Reply reply = dltest::serveContent(request, kContent, "\"v1\"");
            reply.pace = std::chrono::milliseconds(10);
            reply.headers.emplace_back("Link", links);
            reply.headers.emplace_back("Set-Cookie", "session=first-servers-own");
            if (withChecksum) {
                reply.headers.emplace_back("Repr-Digest", dltest::reprDigestSha256(kContent));
            }
            return reply;
        });
    }

    download::Result fetch() {
        download::Options options;
        options.minSliceBytes = 128 * 1024;
        options.maxRetries = 0;
        // A login typed with the address, for the first server only.
        std::string url = origin_->url("/file.bin");
        url.replace(url.find("127.0.0.1"), 9, "user:s3cret@127.0.0.1");
        return download::downloadToFile(url, folder_ / "file.bin", observer_, options);
    }

    std::size_t asked(std::size_t mirror) const { return mirrors_[mirror]->requests().size(); }

    dltest::TempFolder folder_;
    dltest::RecordingObserver observer_;
    std::vector<std::unique_ptr<dltest::TestServer>> mirrors_;
    std::unique_ptr<dltest::TestServer> origin_;
};

TEST_F(Mirrors, CarrySomeOfTheFileWhichTheChecksumProves) {
    serve(Mirror::Honest);
    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(folder_ / "file.bin") == kContent);
    EXPECT_GT(asked(0), 0u);
    EXPECT_GT(asked(1), 0u);
    // A mirror is another host: it gets neither the login, nor the first
    // server's cookies, nor a Referer.
    for (const auto& mirror : mirrors_) {
        for (const Request& request : mirror->requests()) {
            EXPECT_EQ(request.header("authorization"), "");
            EXPECT_EQ(request.header("cookie"), "");
            EXPECT_EQ(request.header("referer"), "");
            EXPECT_EQ(request.header("if-range"), "") << "its validator is its own";
        }
    }
}

TEST_F(Mirrors, ALyingMirrorSavesNothingAndIsNamed) {
    serve(Mirror::Lying);
    const auto result = fetch();
    EXPECT_EQ(result.kind(), Failure::ChecksumMismatch) << result.message();
    EXPECT_NE(result.message().find("came from the mirrors"), std::string::npos)
        << result.message();
    EXPECT_EQ(folder_.names(), std::set<std::string>{});
}

// A mirror that dies half-way, or whose copy has another length, is left
// for this download; the others fetch its ranges.
TEST_F(Mirrors, AMirrorThatFailsGivesItsRangesToTheOthers) {
    for (const Mirror failing : {Mirror::Dying, Mirror::OtherLength}) {
        SCOPED_TRACE(failing == Mirror::Dying ? "dying" : "another length");
        mirrors_.clear();
        serve(failing);
        const auto result = fetch();
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_TRUE(dltest::readFile(folder_ / "file.bin") == kContent);
        std::filesystem::remove(folder_ / "file.bin");
    }
}

TEST_F(Mirrors, WithoutAChecksumNoMirrorIsAsked) {
    serve(Mirror::Honest, false);
    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(asked(0) + asked(1), 0u);
}

}  // namespace
