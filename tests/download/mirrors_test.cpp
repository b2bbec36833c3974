// Other servers' copies of the file, named by the first answer's Link header
// beside a checksum of the whole file: ranges come from them too, each
// mirror's answer must be its range of a file of the same length, and the
// checksum proves every byte. Nothing private of the first server's ever
// reaches a mirror, an https file never comes from a plain http one, no
// mirror is nearer this machine than the first server, only a few of many
// are asked, and a slow one holds back no range to the end.
#include "mirrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "download/download.h"
#include "test_certificates.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using dltest::Reply;
using dltest::Request;
using download::Failure;

const std::string kContent = dltest::patternedContent(2 * 1024 * 1024, 'm');
const std::string kLie = dltest::patternedContent(2 * 1024 * 1024, 'x');

enum class Mirror {
    Honest,
    Lying,
    Dying,
    OtherLength,
    OwnChecksum,
    TenBytesMore,
    TenBytesMoreChunked,
};

// A mirror serving its copy slowly enough that every server gets a share.
Reply mirrored(const Request& request, Mirror kind) {
    using dltest::RangeFault;
    const std::string& copy = kind == Mirror::Lying         ? kLie
                              : kind == Mirror::OtherLength ? kContent + "tail"
                                                            : kContent;
    Reply reply = dltest::serveContent(request, copy, "\"its-own\"");
    reply.pace = std::chrono::milliseconds(10);
    if (kind == Mirror::Dying) {
        reply.cutAfter = reply.body.size() / 2;
    }
    const RangeFault fault = kind == Mirror::OwnChecksum           ? RangeFault::OwnChecksum
                             : kind == Mirror::TenBytesMore        ? RangeFault::TenBytesMore
                             : kind == Mirror::TenBytesMoreChunked ? RangeFault::TenBytesMoreChunked
                                                                   : RangeFault::None;
    return dltest::withFault(std::move(reply), fault);
}

class Mirrors : public testing::Test {
  protected:
    // Mirrors are named by the origin in the order they were added, the
    // first with the best priority.
    void addMirror(dltest::Handler handler, std::optional<dltest::TlsIdentity> tls = {}) {
        mirrors_.push_back(
            std::make_unique<dltest::TestServer>(std::move(handler), std::move(tls)));
    }
    void addMirror(Mirror kind, std::optional<dltest::TlsIdentity> tls = {}) {
        addMirror([kind](const Request& request, int) { return mirrored(request, kind); },
                  std::move(tls));
    }

    // The first server, which sends the checksum of checksummed when told to.
    void serveOrigin(bool withChecksum = true, std::optional<dltest::TlsIdentity> tls = {},
                     const std::string& checksummed = kContent) {
        std::vector<std::string> addresses;
        for (const auto& mirror : mirrors_) {
            addresses.push_back(mirror->url("/copy.bin"));
        }
        serveOriginNaming(addresses, withChecksum, std::move(tls), "127.0.0.1", checksummed);
    }

    // The first server, on host, naming each of addresses as a mirror by
    // their order.
    void serveOriginNaming(const std::vector<std::string>& addresses, bool withChecksum = true,
                           std::optional<dltest::TlsIdentity> tls = {},
                           const std::string& host = "127.0.0.1",
                           const std::string& checksummed = kContent) {
        std::string links;
        for (std::size_t index = 0; index < addresses.size(); ++index) {
            links += (index > 0 ? ", <" : "<") + addresses[index] +
                     ">; rel=duplicate; pri=" + std::to_string(index + 1);
        }
        origin_ = std::make_unique<dltest::TestServer>(
            [=](const Request& request, int) {
                Reply reply = dltest::serveContent(request, kContent, "\"v1\"");
                reply.pace = std::chrono::milliseconds(10);
                reply.headers.emplace_back("Link", links);
                reply.headers.emplace_back("Set-Cookie", "session=first-servers-own");
                if (withChecksum) {
                    reply.headers.emplace_back("Repr-Digest",
                                               dltest::reprDigestSha256(checksummed));
                }
                return reply;
            },
            std::move(tls), host);
    }

    void serve(Mirror second, bool withChecksum = true) {
        addMirror(Mirror::Honest);
        addMirror(second);
        serveOrigin(withChecksum);
    }

    download::Result fetch() {
        // A login typed with the address, for the first server only.
        std::string url = origin_->url("/file.bin");
        url.insert(url.find("://") + 3, "user:s3cret@");
        return download::downloadToFile(url, folder_ / "file.bin", observer_, options_);
    }

    std::size_t asked(std::size_t mirror) const { return mirrors_[mirror]->requests().size(); }
    // As a message names the mirror.
    std::string host(std::size_t mirror) const {
        return "127.0.0.1:" + std::to_string(mirrors_[mirror]->port());
    }

    dltest::TempFolder folder_;
    dltest::RecordingObserver observer_;
    download::Options options_ = [] {
        download::Options options;
        options.minSliceBytes = 128 * 1024;
        options.maxRetries = 0;
        return options;
    }();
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

// Where the file fails its checksum after mirrors wrote some of it, the
// ranges they wrote are fetched again from the first server, and a second
// look at them tells which mirror sent other bytes: it is named, whether
// the file is then saved or not, and a mirror whose bytes were the first
// server's never is.
TEST_F(Mirrors, ALyingMirrorsRangesAreFetchedAgainFromTheFirstServer) {
    const struct {
        const char* name;
        Mirror second;
        bool rightChecksum;  // the first server's; else one of other bytes
        bool saved;
    } cases[] = {
        {"a lying mirror costs only its ranges", Mirror::Lying, true, true},
        {"a checksum every server's bytes fail blames no mirror", Mirror::Honest, false, false},
        {"a wrong checksum and a lying mirror: it is named", Mirror::Lying, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirrors_.clear();
        addMirror(Mirror::Honest);
        addMirror(c.second);
        serveOrigin(true, {}, c.rightChecksum ? kContent : kLie + "other");
        const auto result = fetch();
        const std::string told = c.saved ? result.note() : result.message();
        if (c.saved) {
            ASSERT_TRUE(result.ok()) << result.message();
            EXPECT_TRUE(dltest::readFile(folder_ / "file.bin") == kContent);
            std::filesystem::remove(folder_ / "file.bin");
        } else {
            EXPECT_EQ(result.kind(), Failure::ChecksumMismatch) << result.message();
            EXPECT_NE(told.find("does not match the SHA-256 checksum the server sent"),
                      std::string::npos)
                << told;
            EXPECT_EQ(folder_.names(), std::set<std::string>{});
        }
        EXPECT_GT(asked(0), 0u) << "the case needs both mirrors";
        EXPECT_GT(asked(1), 0u) << "the case needs both mirrors";
        EXPECT_EQ(told.find(host(0)), std::string::npos) << "the honest mirror: " << told;
        EXPECT_EQ(told.find(host(1)) != std::string::npos, c.second == Mirror::Lying) << told;
        EXPECT_EQ(told.find("came from"), std::string::npos) << told;
    }
}

// A mirror that fails, answers anything but its range of a file of the same
// length, or answers its range rightly but misbehaves besides, is left for
// this download; the others fetch its ranges, and the download does not end
// for it. It comes first by priority, so that it gets the first connection
// beside the first server's.
TEST_F(Mirrors, AMirrorThatFailsGivesItsRangesToTheOthers) {
    const struct {
        const char* name;
        Mirror failing;
    } cases[] = {
        {"it dies half-way", Mirror::Dying},
        {"its copy has another length", Mirror::OtherLength},
        {"it sends a checksum of other bytes", Mirror::OwnChecksum},
        {"it sends 10 bytes more than its range", Mirror::TenBytesMore},
        {"it sends 10 bytes more than its range, in chunks", Mirror::TenBytesMoreChunked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirrors_.clear();
        addMirror(c.failing);
        addMirror(Mirror::Honest);
        serveOrigin();
        const auto result = fetch();
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_TRUE(dltest::readFile(folder_ / "file.bin") == kContent);
        EXPECT_GT(asked(0), 0u) << "the failing mirror was never asked";
        std::filesystem::remove(folder_ / "file.bin");
    }
}

TEST_F(Mirrors, WithoutAChecksumNoMirrorIsAsked) {
    serve(Mirror::Honest, false);
    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(asked(0) + asked(1), 0u);
}

// An https file's bytes are private on the way, and so is which file is
// fetched: a mirror reached in plain http would show both to anyone between,
// so it is never asked, even with the best priority; an https one is.
TEST_F(Mirrors, AnHttpsFileIsNeverFetchedFromAnHttpMirror) {
    const dltest::TempFolder authority;
    const auto certificates = dltest::makeTestCertificates(authority.path());
    if (!certificates) {
        GTEST_SKIP() << "the openssl command could not make test certificates";
    }
    options_.caFile = certificates->authority.string();
    addMirror(Mirror::Honest);
    addMirror(Mirror::Honest, certificates->valid);
    serveOrigin(true, certificates->valid);
    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(folder_ / "file.bin") == kContent);
    EXPECT_EQ(asked(0), 0u) << "the plain http mirror";
    EXPECT_GT(asked(1), 0u) << "the https mirror";
}

// A mirror is asked only where the first server could have been reached
// just as well: a server out on a network never sends the download to this
// machine's own services, however it spells their address, while one on
// loopback, as a server of this machine's own is, may name others there.
struct Placement {
    const char* name;
    bool firstOutward;       // the first server on this machine's outward address, not loopback
    const char* mirrorHost;  // where the mirror listens; "" for the outward address
    std::vector<std::string> spellings;  // the mirror's host as the first server names it
    bool asked;
};

void PrintTo(const Placement& row, std::ostream* out) {
    *out << row.name;
}

class MirrorPlacement : public Mirrors, public testing::WithParamInterface<Placement> {};

TEST_P(MirrorPlacement, MirrorsAreNoNearerThanTheFirstServer) {
    const Placement& row = GetParam();
    const auto outward = dltest::outwardAddress();
    const bool needsOutward = row.firstOutward || std::string(row.mirrorHost).empty();
    if (needsOutward && !outward) {
        GTEST_SKIP() << "this machine has no IPv4 address beside loopback's to serve from";
    }
    const std::string mirrorHost = *row.mirrorHost != '\0' ? row.mirrorHost : *outward;
    mirrors_.push_back(std::make_unique<dltest::TestServer>(
        [](const Request& request, int) { return mirrored(request, Mirror::Honest); }, std::nullopt,
        mirrorHost));
    std::vector<std::string> addresses;
    for (const std::string& spelling : row.spellings) {
        addresses.push_back(mirrors_[0]->url("/copy.bin", spelling));
    }
    serveOriginNaming(addresses, true, {}, row.firstOutward ? *outward : "127.0.0.1");
    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(folder_ / "file.bin") == kContent);
    EXPECT_EQ(asked(0) > 0, row.asked) << asked(0) << " requests";
}

const Placement kPlacements[] = {
    {"A server on loopback may name a mirror on another loopback address",
     false,
     "127.0.0.2",
     {"127.0.0.2"},
     true},
    {"A server out on a network names no mirror on loopback however spelled",
     true,
     "127.0.0.1",
     {"127.0.0.1", "127.1", "0x7f.0.0.1", "2130706433", "0177.0.0.1", "localhost",
      "[::ffff:127.0.0.1]", "[::ffff:7f00:1]"},
     false},
    {"A server out on a network names no mirror on another loopback address",
     true,
     "127.0.0.2",
     {"127.0.0.2"},
     false},
    {"A server out on a network may name a mirror beside itself", true, "", {""}, true},
};
INSTANTIATE_TEST_SUITE_P(Placements, MirrorPlacement, testing::ValuesIn(kPlacements),
                         [](const testing::TestParamInfo<Placement>& row) {
                             return dltest::rowName(row.param.name);
                         });

// However many mirrors a server names, only a few are asked: a list of
// hundreds of addresses costs no more connections than a few, each mirror
// here refusing its range.
TEST_F(Mirrors, OnlyAFewOfManyNamedMirrorsAreAsked) {
    addMirror([](const Request&, int) {
        Reply busy;
        busy.status = 503;
        busy.reason = "Service Unavailable";
        return busy;
    });
    std::vector<std::string> addresses;
    for (int index = 0; index < 200; ++index) {
        addresses.push_back(mirrors_[0]->url("/copy" + std::to_string(index) + ".bin"));
    }
    serveOriginNaming(addresses);
    const auto result = fetch();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(folder_ / "file.bin") == kContent);
    std::set<std::string> targets;
    for (const Request& request : mirrors_[0]->requests()) {
        targets.insert(request.target);
    }
    EXPECT_GT(targets.size(), 0u);
    EXPECT_LE(targets.size(), download::kMostMirrors);
}

// How a slow mirror holds on to the ranges it is given.
struct SlowCase {
    const char* name;
    std::size_t sentAtOnce;  // body bytes it sends right after its headers
    bool trickles;           // then a few bytes at a time for ever; else nothing at all
};

void PrintTo(const SlowCase& row, std::ostream* out) {
    *out << row.name;
}

Reply slowly(const Request& request, const SlowCase& slow) {
    Reply reply = dltest::serveContent(request, kContent, "\"its-own\"");
    if (slow.trickles) {
        reply.piece = 64;
        reply.pace = std::chrono::milliseconds(100);
    } else {
        reply.cutAfter = slow.sentAtOnce;
        reply.stallAtCut = true;
    }
    return reply;
}

// Where a request for a range begins in the file.
std::uint64_t rangeStart(const Request& request) {
    return std::stoull(request.header("range").substr(std::string("bytes=").size()));
}

class SlowMirror : public Mirrors, public testing::WithParamInterface<SlowCase> {};

// The end of the file does not wait for a mirror far slower than the other
// servers: the rest of each range it holds is fetched again, and what it
// sent stays. The stall timeout is far longer than the test may take, so
// only a range taken over lets the download end at all. The slow mirror is
// the first by priority, so the first connection beside the first server's
// goes to it, however the machine's pace makes the download grow.
TEST_P(SlowMirror, HoldsNoRangeToTheEnd) {
    const SlowCase slow = GetParam();
    addMirror([slow](const Request& request, int) { return slowly(request, slow); });
    addMirror(Mirror::Honest);
    serveOrigin();
    options_.stallTimeout = std::chrono::minutes(10);
    auto running = std::async(std::launch::async, [this] { return fetch(); });
    // Ends the download at once when an assertion below gives up.
    const std::unique_ptr<dltest::RecordingObserver, void (*)(dltest::RecordingObserver*)> stop(
        &observer_, [](dltest::RecordingObserver* observer) { observer->requestStop(); });
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the download waits for the slow mirror";
    const auto result = running.get();
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(folder_ / "file.bin") == kContent);
    const auto slowRequests = mirrors_[0]->requests();
    ASSERT_FALSE(slowRequests.empty()) << "the slow mirror was never given a range";
    if (slow.trickles) {
        return;  // how much of its ranges it sent is its own pace's
    }
    // Each range it left is asked for again from where it stopped, not
    // before: by another server, or by itself where the others' pace shows
    // that each request brings a burst and then waits (what it sends at once
    // then looks like one), as long as the file ends without waiting for it.
    auto asked = origin_->requests();
    for (const auto& server : mirrors_) {
        const auto its = server->requests();
        asked.insert(asked.end(), its.begin(), its.end());
    }
    for (const Request& held : slowRequests) {
        const std::string range = held.header("range");
        const std::uint64_t last = std::stoull(range.substr(range.find('-') + 1));
        const std::uint64_t stoppedAt = rangeStart(held) + slow.sentAtOnce;
        if (stoppedAt > last) {
            continue;  // it sent the whole range
        }
        EXPECT_TRUE(std::any_of(asked.begin(), asked.end(),
                                [&](const Request& other) {
                                    return other.header("range").starts_with("bytes=") &&
                                           rangeStart(other) == stoppedAt;
                                }))
            << "nobody took up " << range << " where it stopped, at " << stoppedAt;
    }
}

const SlowCase kSlow[] = {
    {"A mirror that answers and then sends nothing", 0, false},
    {"A mirror that sends a few bytes and then nothing", 1000, false},
    {"A mirror that trickles", 0, true},
};
INSTANTIATE_TEST_SUITE_P(Slow, SlowMirror, testing::ValuesIn(kSlow),
                         [](const testing::TestParamInfo<SlowCase>& row) {
                             return dltest::rowName(row.param.name);
                         });

}  // namespace
