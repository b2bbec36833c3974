// Several connections to one server: only ranges of one proven version are
// put together, whatever the extra connections meet, and nothing is left
// behind when the download fails or is cancelled. The servers pace their
// bodies, so one connection is slow and extra ones pay off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using dltest::Reply;
using dltest::Request;
using download::Failure;
using std::chrono::milliseconds;

const std::string kContent = dltest::patternedContent(2 * 1024 * 1024, 'p');
const std::string kChanged = dltest::patternedContent(2 * 1024 * 1024, 'q');
const std::string kOldFile = "the file that was there before";
const std::string kEtag = "\"v1\"";
const std::string kChangedEtag = "\"v2\"";
// 16 KiB every 10 ms: about 1.6 MB/s for each connection, slow enough that
// the engine's measuring windows pass long before one connection could end,
// even in a sanitizer build on a busy machine.
constexpr milliseconds kPace{10};

Reply paced(Reply reply) {
    reply.pace = kPace;
    return reply;
}

Reply served(const Request& request) {
    return paced(dltest::serveContent(request, kContent, kEtag));
}

// A request for a range after the first request's own.
bool isRanged(const Request& request) {
    return !dltest::asksFromTheStart(request);
}

std::size_t rangedRequests(const std::vector<Request>& requests) {
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), isRanged));
}

Reply withStatus(int status, const std::string& reason) {
    Reply reply;
    reply.status = status;
    reply.reason = reason;
    return reply;
}

// A 206 that claims the range asked for but is wrong in the way given.
Reply rangeWith(const Request& request, const std::string& etag, long shift, std::size_t total) {
    Reply reply = dltest::serveContent(request, kContent, kEtag);
    reply.headers.clear();
    const std::string range = request.header("range");
    const std::size_t dash = range.find('-');
    const std::string to = range.substr(dash + 1);
    const auto from = static_cast<long>(std::stoul(range.substr(6, dash - 6))) + shift;
    const auto last = static_cast<long>(to.empty() ? kContent.size() - 1 : std::stoul(to)) + shift;
    reply.headers = {{"ETag", etag},
                     {"Content-Range", "bytes " + std::to_string(from) + "-" +
                                           std::to_string(last) + "/" + std::to_string(total)}};
    reply.body =
        kContent.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(last - from + 1));
    return paced(reply);
}

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& row) {
    return dltest::rowName(row.param.name);
}

class Parallel : public testing::Test {
  protected:
    void SetUp() override {
        dltest::writeFile(destination, kOldFile);
        options.minSliceBytes = 256 * 1024;
        options.firstRetryWait = milliseconds(5);
    }

    download::Result fetch(const dltest::TestServer& server) {
        return download::downloadToFile(server.url("/file.bin"), destination, observer, options);
    }

    void expectSaved(const download::Result& result, const std::string& content) {
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_TRUE(dltest::readFile(destination) == content) << "the file differs";
        EXPECT_EQ(folder.names(), std::set<std::string>{"saved.bin"});
    }

    void expectNothingSaved(const download::Result& result, Failure kind) {
        EXPECT_EQ(result.kind(), kind) << result.message();
        EXPECT_EQ(dltest::readFile(destination), kOldFile);
        EXPECT_EQ(folder.names(), std::set<std::string>{"saved.bin"});
    }

    dltest::TempFolder folder;
    std::filesystem::path destination = folder / "saved.bin";
    download::Options options;
    dltest::RecordingObserver observer;
};

// A server whose answers take a round trip of 40 ms is far away: every
// connection opens at once, without a measuring window first. Windows of a
// second would let measured growth open only a second connection before the
// file is in.
TEST_F(Parallel, AFarServerGetsEveryConnectionAtOnce) {
    dltest::TestServer server([](const Request& request, int) {
        Reply reply = served(request);
        reply.answerAfter = milliseconds(40);
        return reply;
    });
    options.minSliceBytes = 64 * 1024;
    options.shortestMeasuringWindow = std::chrono::seconds(1);
    expectSaved(fetch(server), kContent);
    EXPECT_EQ(observer.mostConnections(), download::kMaxConnections);

    // Each asks for exactly its share, the first request included, so no
    // answer is cut short and every byte crosses the path once.
    std::vector<std::pair<std::size_t, std::size_t>> asked;
    for (const auto& request : server.requests()) {
        const std::string range = request.header("range");
        const std::size_t dash = range.find('-');
        ASSERT_NE(dash, std::string::npos) << "a request without a range's end: " << range;
        asked.emplace_back(std::stoul(range.substr(6, dash - 6)),
                           std::stoul(range.substr(dash + 1)));
    }
    std::sort(asked.begin(), asked.end());
    std::size_t next = 0;
    for (const auto& [first, last] : asked) {
        EXPECT_EQ(first, next) << "asked twice, or never";
        next = last + 1;
    }
    EXPECT_EQ(next, kContent.size());
}

// A nearby server that limits each request by sending it a burst, then
// nothing for a long while, as nginx's limit_rate does: a measuring window
// sees bursts, not the limit, so the silence itself tells, every connection
// opens at once, and none waits for a second burst: a request that has had
// its burst ends where it stands, and new ones ask for a burst's worth at a
// time. So every byte comes in the first burst of the request that asked
// for it, once. The silence is far longer than the engine's quiet gap (a
// couple of round trips) could grow on a busy machine, and each burst
// leaves the server at once, so no pace of the machine changes that; only
// an engine that waits for a second burst meets the silence at all.
TEST_F(Parallel, ANearbyServerThatSendsInBurstsGetsEveryConnection) {
    constexpr std::size_t kBurst = 128 * 1024;
    dltest::TestServer server([](const Request& request, int) {
        Reply reply = dltest::serveContent(request, kContent, kEtag);
        reply.piece = kBurst;
        reply.pace = milliseconds(2000);
        return reply;
    });
    options.minSliceBytes = kBurst;
    expectSaved(fetch(server), kContent);
    EXPECT_EQ(observer.mostConnections(), download::kMaxConnections);
    std::size_t firstBursts = 0;
    std::string asked;
    for (const Request& request : server.requests()) {
        const std::string range = request.header("range");
        asked += range + " ";
        const std::size_t dash = range.find('-');
        ASSERT_NE(dash, std::string::npos) << range;
        const std::size_t from = std::stoul(range.substr(6, dash - 6));
        const std::size_t to =
            dash + 1 < range.size() ? std::stoul(range.substr(dash + 1)) + 1 : kContent.size();
        firstBursts += std::min(to - from, kBurst);
    }
    EXPECT_EQ(firstBursts, kContent.size())
        << "bytes came after a silence, or were asked twice: " << asked;
}

TEST_F(Parallel, AThrottledFileArrivesWholeOverSeveralConnections) {
    dltest::TestServer server([](const Request& request, int) { return served(request); });
    expectSaved(fetch(server), kContent);
    const auto requests = server.requests();
    EXPECT_GE(rangedRequests(requests), 1u) << "an extra connection, to learn whether it helps";
    EXPECT_LE(requests.size(), 30u);
    for (const auto& request : requests) {
        if (isRanged(request)) {
            EXPECT_EQ(request.header("if-range"), kEtag) << request.header("range");
        }
    }
    EXPECT_GE(observer.mostConnections(), 2);
    EXPECT_LE(observer.mostConnections(), download::kMaxConnections);
}

// A site that sets its session cookie in a redirect serves the file only
// with it, to the first connection and to every extra one.
TEST_F(Parallel, ExtraConnectionsCarryTheSessionCookie) {
    dltest::TestServer server([](const Request& request, int) {
        if (request.target == "/file.bin") {
            Reply found = withStatus(302, "Found");
            found.headers = {{"Set-Cookie", "session=s1; Path=/"}, {"Location", "/real.bin"}};
            return found;
        }
        return request.header("cookie") == "session=s1" ? served(request)
                                                        : withStatus(403, "Forbidden");
    });
    expectSaved(fetch(server), kContent);
    const auto requests = server.requests();
    EXPECT_GE(rangedRequests(requests), 1u);
    for (const auto& request : requests) {
        if (isRanged(request)) {
            EXPECT_EQ(request.header("cookie"), "session=s1") << request.header("range");
        }
    }
}

// A login typed with the address goes with every extra connection where the
// redirect stayed on the same host, as it went with the first one; never to
// another host.
struct LoginAlongCase {
    const char* name;
    const char* redirectHost;
    bool loginExpected;
};

void PrintTo(const LoginAlongCase& row, std::ostream* out) {
    *out << row.name;
}

class ParallelLogin : public Parallel, public testing::WithParamInterface<LoginAlongCase> {};

TEST_P(ParallelLogin, ExtraConnectionsCarryTheLoginOnlyToTheTypedHost) {
    const std::string host = GetParam().redirectHost;
    const bool loginExpected = GetParam().loginExpected;
    dltest::TestServer server([&](const Request& request, int) {
        if (request.target == "/file.bin") {
            Reply found = withStatus(302, "Found");
            const std::string port =
                request.header("host").substr(request.header("host").find(':'));
            found.headers = {{"Location", "http://" + host + port + "/real.bin"}};
            return found;
        }
        if (loginExpected && request.header("authorization") != "Basic YW5uOnB3") {
            Reply unauthorized = withStatus(401, "Unauthorized");
            unauthorized.headers = {{"WWW-Authenticate", "Basic realm=\"files\""}};
            return unauthorized;
        }
        return served(request);
    });
    const std::string url =
        "http://ann:pw@127.0.0.1:" + std::to_string(server.port()) + "/file.bin";
    expectSaved(download::downloadToFile(url, destination, observer, options), kContent);
    const auto requests = server.requests();
    std::size_t rangedWithLogin = 0;
    for (const auto& request : requests) {
        const bool hasLogin = !request.header("authorization").empty();
        rangedWithLogin += isRanged(request) && hasLogin ? 1 : 0;
        if (!loginExpected && request.target == "/real.bin") {
            EXPECT_FALSE(hasLogin) << "the login went to another host";
        }
    }
    EXPECT_GE(rangedRequests(requests), 1u);
    EXPECT_EQ(rangedWithLogin > 0, loginExpected);
}

const LoginAlongCase kLoginAlong[] = {
    {"A redirect on the same host keeps the login", "127.0.0.1", true},
    {"A redirect to another host drops it", "localhost", false},
};
INSTANTIATE_TEST_SUITE_P(Redirects, ParallelLogin, testing::ValuesIn(kLoginAlong),
                         caseName<LoginAlongCase>);

TEST_F(Parallel, OneConnectionWhenThatIsAllItMayUse) {
    options.maxConnections = 1;
    dltest::TestServer server([](const Request& request, int) { return served(request); });
    expectSaved(fetch(server), kContent);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The first range's answer cannot prove that a later range is of the same
// version, so the whole file is asked for on one connection instead.
TEST_F(Parallel, NoExtraConnectionWithoutAStrongValidator) {
    dltest::TestServer server([](const Request& request, int) {
        return paced(dltest::serveContent(request, kContent, "W/\"weak\""));
    });
    expectSaved(fetch(server), kContent);
    const auto requests = server.requests();
    EXPECT_EQ(rangedRequests(requests), 0u);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("range"), "");
    EXPECT_EQ(observer.mostConnections(), 1);
}

// What extra connections meet while another one is being answered, as a
// server that limits connections would answer them; every row must still
// give the one version the first connection began, byte for byte. The
// server is a far one's, so that the connections open together.
struct ExtraAnswerCase {
    const char* name;
    std::function<Reply(const Request&, int rangedIndex)> answer;
};

const ExtraAnswerCase kExtraAnswers[] = {
    {"Some range requests are answered 200 with the whole file",
     [](const Request& request, int rangedIndex) {
         return rangedIndex % 2 == 0 ? paced(dltest::serveContent(Request{}, kContent, kEtag))
                                     : served(request);
     }},
    {"Extra connections are refused with 503",
     [](const Request&, int) { return withStatus(503, "Service Unavailable"); }},
    {"Extra connections are refused with 429 and a body",
     [](const Request&, int) {
         Reply busy = withStatus(429, "Too Many Requests");
         busy.body = "slow down";
         return busy;
     }},
    {"Extra connections are answered 416",
     [](const Request&, int) { return withStatus(416, "Range Not Satisfiable"); }},
    {"A 206 carries a Content-Range one byte off",
     [](const Request& request, int) { return rangeWith(request, kEtag, 1, kContent.size()); }},
    {"A 206 belongs to a file of another length",
     [](const Request& request, int) { return rangeWith(request, kEtag, 0, kContent.size() + 1); }},
    {"A 206 carries another validator",
     [](const Request& request, int) {
         return rangeWith(request, kChangedEtag, 0, kContent.size());
     }},
    {"The second extra connection breaks midway",
     [](const Request& request, int rangedIndex) {
         Reply reply = served(request);
         if (rangedIndex == 1) {
             reply.cutAfter = 20000;
         }
         return reply;
     }},
};

class ExtraAnswers : public Parallel, public testing::WithParamInterface<ExtraAnswerCase> {};

TEST_P(ExtraAnswers, OnlyTheFirstVersionIsSaved) {
    std::atomic<int> ranged{0};
    const dltest::TestServer* self = nullptr;
    dltest::TestServer server([&](const Request& request, int) {
        const bool extra = isRanged(request) && self->answering() > 1;
        Reply reply = extra ? GetParam().answer(request, ranged++) : served(request);
        reply.answerAfter = milliseconds(40);
        return reply;
    });
    self = &server;
    expectSaved(fetch(server), kContent);
    EXPECT_GE(ranged.load(), 1) << "no extra connection met the row's answer";
}

INSTANTIATE_TEST_SUITE_P(Parallel, ExtraAnswers, testing::ValuesIn(kExtraAnswers),
                         caseName<ExtraAnswerCase>);

// The file changes on the server after the first extra request: later ones
// meet the new version. Depending on when, the first connection carries its
// version to the end, or the download starts over with the new one; either
// way the file is one whole version.
struct VersionChangeCase {
    const char* name;
    bool firstConnectionBreaks;
};

const VersionChangeCase kVersionChanges[] = {
    {"The first connection runs to its end", false},
    {"The first connection breaks midway", true},
};

class VersionChange : public Parallel, public testing::WithParamInterface<VersionChangeCase> {};

TEST_P(VersionChange, TheResultIsOneWholeVersion) {
    const bool breaks = GetParam().firstConnectionBreaks;
    dltest::TestServer server([breaks](const Request& request, int index) {
        if (index == 0) {
            Reply first = served(request);
            if (breaks) {
                first.cutAfter = 128 * 1024;  // inside its range of a slice
            }
            return first;
        }
        if (index == 1) {
            return served(request);
        }
        return paced(dltest::serveContent(request, kChanged, kChangedEtag));
    });
    const auto result = fetch(server);
    ASSERT_TRUE(result.ok()) << result.message();
    const std::string saved = dltest::readFile(destination);
    EXPECT_TRUE(saved == kContent || saved == kChanged) << "two versions were spliced";
    EXPECT_EQ(folder.names(), std::set<std::string>{"saved.bin"});
    EXPECT_GE(rangedRequests(server.requests()), 2u);
}

INSTANTIATE_TEST_SUITE_P(Parallel, VersionChange, testing::ValuesIn(kVersionChanges),
                         caseName<VersionChangeCase>);

// The extra connections write part of their ranges and are lost, and the
// server refuses every later one opened beside another: one connection at a
// time fetches the rest, taking up what they left, and the bytes told never
// go back.
TEST_F(Parallel, AfterFallingBackToOneConnectionTheProgressNeverGoesBack) {
    std::atomic<int> ranged{0};
    const dltest::TestServer* self = nullptr;
    dltest::TestServer server([&](const Request& request, int) {
        if (!isRanged(request)) {
            return served(request);
        }
        if (ranged++ < 2) {
            Reply reply = served(request);
            reply.cutAfter = 128 * 1024;
            return reply;
        }
        return self->answering() > 1 ? withStatus(503, "Service Unavailable") : served(request);
    });
    self = &server;
    options.shortestMeasuringWindow = milliseconds(50);
    expectSaved(fetch(server), kContent);
    EXPECT_GE(ranged.load(), 2) << "the case needs extra connections that wrote";
    EXPECT_FALSE(observer.wentBackwards());
    EXPECT_EQ(observer.lastReceived(), kContent.size());
}

// A far server's: all eight connections open together. The first request's
// range ends soon, its connection takes the share left for it, and none of
// the eight could end before the cancel.
TEST_F(Parallel, ACancelWithEightConnectionsOpenLeavesNothing) {
    const std::string large = dltest::patternedContent(32 * 1024 * 1024, 'c');
    dltest::TestServer server([&](const Request& request, int) {
        Reply reply = dltest::serveContent(request, large, kEtag);
        reply.pace = milliseconds(20);
        reply.answerAfter = milliseconds(40);
        return reply;
    });
    dltest::RecordingObserver eight;
    auto running = std::async(std::launch::async, [&] {
        return download::downloadToFile(server.url("/file.bin"), destination, eight, options);
    });
    // Ends the download at once when an assertion below gives up.
    const std::unique_ptr<dltest::RecordingObserver, void (*)(dltest::RecordingObserver*)> stop(
        &eight, [](dltest::RecordingObserver* stopped) { stopped->requestStop(); });
    constexpr std::size_t kRequests = 1 + download::kMaxConnections;
    ASSERT_TRUE(server.waitForRequests(kRequests, milliseconds(20000)))
        << "eight connections never opened";
    EXPECT_EQ(eight.mostConnections(), 8) << "the window is told of eight connections";
    eight.requestStop();
    ASSERT_EQ(running.wait_for(milliseconds(10000)), std::future_status::ready);
    expectNothingSaved(running.get(), Failure::Cancelled);
    EXPECT_EQ(server.requests().size(), kRequests) << "no connection is opened after a cancel";
}

// The first connection breaks after extra connections have written their
// parts, and its retry is refused: a failure, with none of those parts left.
// The first connection is one among several: when it breaks or goes silent,
// another fetches the rest of its range, and the download needs no retry.
struct LostFirstCase {
    const char* name;
    bool silent;
};

void PrintTo(const LostFirstCase& row, std::ostream* out) {
    *out << row.name;
}

class ParallelLostFirst : public Parallel, public testing::WithParamInterface<LostFirstCase> {};

TEST_P(ParallelLostFirst, AnotherConnectionFetchesTheRestOfItsRange) {
    constexpr std::size_t kLostAt = 128 * 1024;  // inside its range of a slice
    options.stallTimeout = milliseconds(500);
    const bool silent = GetParam().silent;
    dltest::TestServer server([&](const Request& request, int index) {
        Reply reply = served(request);
        if (index == 0) {
            reply.cutAfter = kLostAt;
            reply.stallAtCut = silent;
        }
        return reply;
    });
    expectSaved(fetch(server), kContent);
    const auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const Request& r) { return !isRanged(r); }),
              1)
        << "no second request for the whole file";
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const Request& r) {
        return r.header("range").ends_with('-');
    })) << "no retry";
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const Request& r) {
        return r.header("range").starts_with("bytes=" + std::to_string(kLostAt) + "-");
    })) << "the first connection's range, taken up where it stopped";
}

const LostFirstCase kLostFirst[] = {
    {"The first connection breaks", false},
    {"The first connection goes silent", true},
};
INSTANTIATE_TEST_SUITE_P(Lost, ParallelLostFirst, testing::ValuesIn(kLostFirst),
                         caseName<LostFirstCase>);

// The first range of the first version never arrives: its answer names the
// range asked for but brings none of it, and so does every later request
// from the first byte, while the other connections write the rest of that
// version. Then the file on the server becomes a shorter one. A range whose
// announced length is not its own is refused at once; one whose body ends
// short is fetched again, and the retry, which starts over, saves only the
// shorter version, never it followed by the first one's tail.
struct EmptyFirstRangeCase {
    const char* name;
    bool announced;  // the empty answer says Content-Length: 0, else it is sent in chunks
    std::function<Reply(const Request&)> shorter;  // how the shorter version is answered
    bool saved;  // the shorter version is saved; else the download is refused at once
};

const std::string kShorter = dltest::patternedContent(500 * 1000, 's');

Reply emptyRange(const Request& request, bool announced) {
    Reply reply = dltest::serveContent(request, kContent, kEtag);
    reply.body.clear();
    if (!announced) {
        reply.trailers = {{"X-Sent", "nothing"}};
    }
    return reply;
}

const EmptyFirstRangeCase kEmptyFirstRanges[] = {
    {"A range announced as empty is refused", true,
     [](const Request& request) { return dltest::serveContent(request, kShorter, ""); }, false},
    {"After a range that ends short a shorter file without a validator is saved alone", false,
     [](const Request& request) { return dltest::serveContent(request, kShorter, ""); }, true},
    {"After a range that ends short a shorter file sent in chunks is saved alone", false,
     [](const Request&) {
         Reply reply;
         reply.body = kShorter;
         reply.trailers = {{"X-Sent", "all"}};
         return reply;
     },
     true},
};

class EmptyFirstRange : public Parallel, public testing::WithParamInterface<EmptyFirstRangeCase> {};

TEST_P(EmptyFirstRange, TwoVersionsAreNeverSpliced) {
    std::atomic<bool> firstAsked{false};
    std::atomic<bool> changed{false};
    dltest::TestServer server([&](const Request& request, int) {
        // The retry asks from the start again, as the first request did.
        if (dltest::asksFromTheStart(request) && firstAsked.exchange(true)) {
            changed = true;
        }
        if (changed) {
            return GetParam().shorter(request);
        }
        // A far server's: the other connections open together, and write
        // their ranges before the first range is given up.
        Reply reply = request.header("range").starts_with("bytes=0-")
                          ? emptyRange(request, GetParam().announced)
                          : served(request);
        reply.answerAfter = milliseconds(40);
        return reply;
    });
    const auto result = fetch(server);
    if (GetParam().saved) {
        expectSaved(result, kShorter);
    } else {
        expectNothingSaved(result, Failure::Other);
    }
}

INSTANTIATE_TEST_SUITE_P(Parallel, EmptyFirstRange, testing::ValuesIn(kEmptyFirstRanges),
                         caseName<EmptyFirstRangeCase>);

TEST_F(Parallel, AFailureAfterSeveralConnectionsWroteLeavesNothing) {
    options.maxRetries = 1;
    constexpr std::size_t kCut = 64 * 1024;
    // The retry takes up after the first request's range and what the next
    // connection wrote before it broke.
    const std::string retry = "bytes=" + std::to_string(options.minSliceBytes + kCut) + "-";
    dltest::TestServer server([&](const Request& request, int) {
        if (request.header("range").starts_with(retry)) {
            return withStatus(404, "Not Found");
        }
        Reply reply = served(request);
        // The first request's range arrives whole; every later connection breaks.
        if (isRanged(request)) {
            reply.cutAfter = kCut;
        }
        return reply;
    });
    expectNothingSaved(fetch(server), Failure::ServerAnswered);
    EXPECT_GE(rangedRequests(server.requests()), 2u);
}

}  // namespace
