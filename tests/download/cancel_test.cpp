// A cancel ends the download promptly in every phase and leaves nothing behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using download::Failure;
using std::chrono::milliseconds;

const std::string kContent = dltest::patternedContent(4 * 1024 * 1024, 'c');
const std::string kOldFile = "kept";

class Cancel : public testing::Test {
  protected:
    void expectCancelledAndClean(const download::Result& result) {
        EXPECT_EQ(result.kind(), Failure::Cancelled) << result.message();
        EXPECT_EQ(result.message(), "The download was cancelled.");
        EXPECT_EQ(dltest::readFile(destination), kOldFile);
        EXPECT_EQ(folder.names(), std::set<std::string>{"saved.bin"});
    }

    dltest::TempFolder folder;
    std::filesystem::path destination = folder / "saved.bin";
    download::Options options;

    void SetUp() override { dltest::writeFile(destination, kOldFile); }
};

TEST_F(Cancel, DuringTheTransfer) {
    dltest::TestServer server([](const dltest::Request&, int) {
        dltest::Reply slow;
        slow.body = kContent;
        slow.pace = milliseconds(10);
        return slow;
    });
    dltest::RecordingObserver observer;
    observer.stopAfterBytes = 64 * 1024;
    const auto result = download::downloadToFile(server.url("/f"), destination, observer, options);
    expectCancelledAndClean(result);
    EXPECT_LT(observer.lastReceived(), kContent.size());
}

// The waits below are far longer than the test may take, so only a prompt
// cancel lets the test finish at all before its deadline.
TEST_F(Cancel, DuringARetryWait) {
    dltest::TestServer server([](const dltest::Request&, int) {
        dltest::Reply unanswered;
        unanswered.answerAfter = milliseconds(60000);
        dltest::Reply busy;
        busy.status = 503;
        busy.reason = "Service Unavailable";
        return busy;
    });
    options.firstRetryWait = milliseconds(600000);
    dltest::RecordingObserver observer;
    observer.stopWhenRetrying = true;
    const auto result = download::downloadToFile(server.url("/f"), destination, observer, options);
    expectCancelledAndClean(result);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Nothing but the stop wakes the download here: the server sends nothing,
// and the download would wait a minute for its stall clock or its retry,
// far longer than the test's deadline.
TEST_F(Cancel, IsNoticedAtOnceWhileNothingArrives) {
    // Returns once the download waits, false when it never did in time.
    using Waiting =
        std::function<bool(const dltest::TestServer&, const dltest::RecordingObserver&)>;
    struct Case {
        const char* name;
        dltest::Reply reply;
        Waiting waiting;
    };
    constexpr milliseconds kDeadline(10000);
    dltest::Reply headersOnly;
    headersOnly.body = kContent;
    headersOnly.cutAfter = 0;  // so that no body chunk can carry the cancel
    headersOnly.stallAtCut = true;
    dltest::Reply halfway = headersOnly;
    halfway.cutAfter = 64 * 1024;  // no validator: one connection, and no record to keep
    // Slow enough that libcurl's own timers of the connection's start are
    // over before the silence: then nothing but a stop ends the wait.
    halfway.pace = milliseconds(100);
    dltest::Reply unanswered;
    unanswered.answerAfter = milliseconds(60000);
    dltest::Reply busy;
    busy.status = 503;
    busy.reason = "Service Unavailable";
    const Case cases[] = {
        {"the server answers with its headers alone and goes silent", headersOnly,
         [&](const dltest::TestServer& server, const dltest::RecordingObserver&) {
             return server.waitForRequests(1, kDeadline);
         }},
        {"the server never answers", unanswered,
         [&](const dltest::TestServer& server, const dltest::RecordingObserver&) {
             return server.waitForRequests(1, kDeadline);
         }},
        {"the server goes silent halfway", halfway,
         [&](const dltest::TestServer&, const dltest::RecordingObserver& observer) {
             return observer.waitUntil(
                 [](const auto& heard) { return heard.lastReceived() >= 64 * 1024; }, kDeadline);
         }},
        {"the download waits to try again", busy,
         [&](const dltest::TestServer&, const dltest::RecordingObserver& observer) {
             return observer.waitUntil([](const auto& heard) { return !heard.retries().empty(); },
                                       kDeadline);
         }},
    };
    options.stallTimeout = milliseconds(60000);
    options.firstRetryWait = milliseconds(60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::TestServer server([&](const dltest::Request&, int) { return c.reply; });
        dltest::RecordingObserver observer;
        auto running = std::async(std::launch::async, [&] {
            return download::downloadToFile(server.url("/f"), destination, observer, options);
        });
        ASSERT_TRUE(c.waiting(server, observer));
        observer.requestStop();
        ASSERT_EQ(running.wait_for(kDeadline), std::future_status::ready);
        expectCancelledAndClean(running.get());
    }
}

// A stop that keeps what arrived (a quit, a logout), as the window asks for it.
class QuittingObserver : public dltest::RecordingObserver {
  public:
    QuittingObserver() { keepOnStop = true; }
};

// A quit keeps what arrived and says so, but only where the server proved it
// can send the rest of this version; elsewhere the stop is a cancel.
TEST(Stop, KeepsWhatArrivedOnlyWhereTheServerCanContinueIt) {
    struct Case {
        const char* name;
        std::string etag;
        std::string message;
        bool kept;
    };
    const Case cases[] = {
        {"a proven version is kept", "\"v1\"",
         "The download was stopped. What has arrived ({kept}) is kept: downloading the same "
         "address to the same place again continues it.",
         true},
        {"an unproven one is thrown away", "", "The download was cancelled.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::TempFolder folder;
        const auto destination = folder / "saved.bin";
        dltest::writeFile(destination, kOldFile);
        dltest::TestServer server([&](const dltest::Request& request, int) {
            dltest::Reply reply = dltest::serveContent(request, kContent, c.etag);
            reply.pace = milliseconds(10);
            return reply;
        });
        QuittingObserver observer;
        observer.stopAfterBytes = 64 * 1024;
        const auto result = download::downloadToFile(server.url("/f"), destination, observer);
        EXPECT_EQ(result.kind(), Failure::Cancelled);
        std::string message = c.message;
        if (const auto at = message.find("{kept}"); at != std::string::npos) {
            message.replace(at, 6, download::describeSize(result.keptBytes()));
        }
        EXPECT_EQ(result.message(), message);
        EXPECT_EQ(result.keptBytes() > 0, c.kept);
        EXPECT_EQ(dltest::readFile(destination), kOldFile);
    }
}

// A name server that takes questions and never answers, on an address of the
// loopback range that nothing else uses, so that a name lookup hangs.
class SilentNameServer {
  public:
    SilentNameServer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        ::inet_pton(AF_INET, kAddress, &address.sin_addr);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentNameServer() { ::close(fd_); }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    static constexpr const char* kAddress = "127.53.0.1";
    bool bound() const { return bound_; }
    bool askedWithin(milliseconds deadline) const {
        pollfd watched{fd_, POLLIN, 0};
        return ::poll(&watched, 1, static_cast<int>(deadline.count())) == 1;
    }

  private:
    int fd_;
    bool bound_ = false;
};

// In a namespace of its own, points the system's resolver at a silent name
// server, starts a download from a host name, and once the lookup is under way
// either cancels it (stopAfterLookupStarts) or waits for the connect time-out.
// Answers "kind milliseconds-from-cancel-or-start message".
std::string whileTheLookupHangs(const download::Options& options, bool stopAfterLookupStarts) {
    SilentNameServer nameServer;
    dltest::TempFolder folder;
    dltest::writeFile(folder / "resolv.conf", std::string("nameserver ") +
                                                  SilentNameServer::kAddress +
                                                  "\noptions timeout:30 attempts:1\n");
    if (!nameServer.bound() || ::mount((folder / "resolv.conf").c_str(), "/etc/resolv.conf",
                                       nullptr, MS_BIND, nullptr) != 0) {
        return "skip";
    }
    dltest::RecordingObserver observer;
    const auto started = std::chrono::steady_clock::now();
    auto running = std::async(std::launch::async, [&] {
        return download::downloadToFile("http://lookup-hangs.test/f", folder / "f", observer,
                                        options);
    });
    if (!nameServer.askedWithin(milliseconds(10000))) {
        return "no-lookup";
    }
    auto from = started;
    if (stopAfterLookupStarts) {
        from = std::chrono::steady_clock::now();
        observer.requestStop();
    }
    // Far shorter than the lookup's own 30 s, so only an engine that gives up
    // on the lookup ends in time.
    if (running.wait_for(milliseconds(10000)) != std::future_status::ready) {
        ::_exit(1);  // the resolver still holds the transfer
    }
    const auto result = running.get();
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - from);
    return std::to_string(static_cast<int>(result.kind())) + " " + std::to_string(took.count()) +
           " " + result.message();
}

struct LookupOutcome {
    Failure kind;
    long long milliseconds;
    std::string message;
};

std::optional<LookupOutcome> runWhileTheLookupHangs(const download::Options& options, bool stop) {
    const auto answer = dltest::inPrivateMounts([&] { return whileTheLookupHangs(options, stop); });
    if (!answer || *answer == "skip") {
        return std::nullopt;
    }
    EXPECT_NE(*answer, "no-lookup") << "the engine never asked the name server";
    std::istringstream fields(*answer);
    int kind = 0;
    LookupOutcome outcome{};
    fields >> kind >> outcome.milliseconds;
    std::getline(fields >> std::ws, outcome.message);
    outcome.kind = static_cast<Failure>(kind);
    return outcome;
}

TEST_F(Cancel, WhileTheHostNameIsLookedUp) {
    const auto outcome = runWhileTheLookupHangs(options, true);
    if (!outcome) {
        GTEST_SKIP() << "needs root for a mount namespace and a name server on port 53";
    }
    EXPECT_EQ(outcome->kind, Failure::Cancelled);
    RecordProperty("cancel_ms", std::to_string(outcome->milliseconds));
}

TEST(ConnectTimeOut, IncludesTheNameLookup) {
    download::Options options;
    options.connectTimeout = milliseconds(300);
    options.maxRetries = 0;
    const auto outcome = runWhileTheLookupHangs(options, false);
    if (!outcome) {
        GTEST_SKIP() << "needs root for a mount namespace and a name server on port 53";
    }
    EXPECT_EQ(outcome->kind, Failure::Stalled);
    EXPECT_TRUE(outcome->message.starts_with("The connection to lookup-hangs.test timed out."))
        << outcome->message;
    RecordProperty("timeout_ms", std::to_string(outcome->milliseconds));
}

}  // namespace
