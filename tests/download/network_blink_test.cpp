// A server that goes away for a while, or a network that drops, costs a
// download nothing once it holds bytes of a proven version: the refused
// connections are waited out, and when the waits are spent the part is kept
// for the next download. Before any byte, a refused connection is told at
// once.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/download.h"
#include "test_certificates.h"
#include "test_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using download::Failure;

const std::string kContent = dltest::patternedContent(300 * 1000, 'n');
constexpr std::size_t kCut = 100 * 1000;  // what each answer sends before the server goes
const std::string kEtag = "\"v1\"";
const std::string kKeptWording =
    "is kept: downloading the same address to the same place again continues it.";

// Brings the server back when the engine announces a chosen retry.
class BlinkObserver : public dltest::RecordingObserver {
  public:
    BlinkObserver(std::optional<int> backAtRetry, std::function<void()> back)
        : backAtRetry_(backAtRetry), back_(std::move(back)) {}
    BlinkObserver(dltest::TestServer& server, std::optional<int> backAtRetry)
        : BlinkObserver(backAtRetry, [&server] { server.listenAgain(); }) {}

    void phase(download::Phase phase, const download::RetryNotice* retry) override {
        RecordingObserver::phase(phase, retry);
        if (retry != nullptr && backAtRetry_ && retry->attempt == *backAtRetry_) {
            back_();
        }
    }

  private:
    std::optional<int> backAtRetry_;
    std::function<void()> back_;
};

class NetworkBlink : public testing::Test {
  protected:
    NetworkBlink() { options.firstRetryWait = std::chrono::milliseconds(1); }

    // Serves the file; while goAwayAfterNext is set, the next answer stops
    // kCut bytes into its body and the server stops listening, as one that
    // is shut down half-way.
    dltest::Reply answer(const dltest::Request& request) {
        dltest::Reply reply = dltest::serveContent(request, kContent, kEtag);
        std::lock_guard lock(mutex);
        if (goAwayAfterNext) {
            goAwayAfterNext = false;
            reply.cutAfter = kCut;
            server.stopListening();
        }
        return reply;
    }

    void goAwayHalfWay() {
        std::lock_guard lock(mutex);
        goAwayAfterNext = true;
    }

    // A download during which the server goes away after kCut more bytes,
    // and comes back at retry backAtRetry, or not at all.
    download::Result blink(BlinkObserver& observer) {
        goAwayHalfWay();
        return download::downloadToFile(server.url("/big.bin"), destination, observer, options);
    }

    std::vector<std::string> hiddenNames() const {
        std::vector<std::string> hidden;
        for (const auto& name : folder.names()) {
            if (name.starts_with('.')) {
                hidden.push_back(name);
            }
        }
        return hidden;
    }

    // The requests since the first-th asked for each byte once: the first
    // from the start, every later one from where the one before it was cut,
    // of the same version. A refused connection asks nothing.
    void expectNoByteAskedTwice(std::size_t first, std::size_t count) {
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), first + count);
        EXPECT_TRUE(dltest::asksFromTheStart(requests[first]));
        for (std::size_t at = 1; at < count; ++at) {
            SCOPED_TRACE("request " + std::to_string(at));
            const auto& request = requests[first + at];
            EXPECT_EQ(request.header("range"), "bytes=" + std::to_string(at * kCut) + "-");
            EXPECT_EQ(request.header("if-range"), kEtag);
        }
    }

    std::mutex mutex;
    bool goAwayAfterNext = false;
    dltest::TestServer server{[this](const dltest::Request& r, int) { return answer(r); }};
    dltest::TempFolder folder;
    fs::path destination = folder / "big.bin";
    download::Options options;
};

// The server goes away half-way and comes back while the retries last, or
// after they are spent; in a download of its own or in one that continues
// what an earlier one kept. In every case no byte is asked for twice.
TEST_F(NetworkBlink, AServerThatGoesAwayHalfWayCostsNothing) {
    struct Row {
        const char* name;
        bool continuesAnEarlierPart;
        bool backWhileRetrying;
    };
    const Row rows[] = {
        {"back while the retries last: saved untouched", false, true},
        {"away longer: the part is kept and the next download continues it", false, false},
        {"continuing an earlier part, back while the retries last", true, true},
        {"continuing an earlier part, away longer: both parts are kept", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(destination);
        const std::size_t before = server.requests().size();
        std::size_t earlier = 0;
        if (row.continuesAnEarlierPart) {
            BlinkObserver gone(server, std::nullopt);
            ASSERT_EQ(blink(gone).keptBytes(), kCut);
            ASSERT_TRUE(server.listenAgain());
            earlier = kCut;
        }

        BlinkObserver observer(server, row.backWhileRetrying ? std::optional(3) : std::nullopt);
        auto result = blink(observer);
        EXPECT_EQ(observer.continuedFrom(), earlier);
        const auto retries = observer.retries();
        ASSERT_GE(retries.size(), 2u);
        EXPECT_EQ(retries[1].reason, "Could not connect: Connection refused");
        if (!row.backWhileRetrying) {
            EXPECT_EQ(retries.size(), static_cast<std::size_t>(download::kMaxRetries));
            ASSERT_EQ(result.kind(), Failure::ConnectionFailed) << result.message();
            EXPECT_EQ(result.keptBytes(), earlier + kCut);
            EXPECT_EQ(result.message(),
                      "Could not connect to 127.0.0.1: Connection refused. "
                      "What has arrived (" +
                          download::describeSize(earlier + kCut) + ") " + kKeptWording);
            EXPECT_EQ(result.file(), destination);
            EXPECT_FALSE(fs::exists(destination));
            EXPECT_EQ(hiddenNames().size(), 1u) << "the part, which holds its record";

            // Once the server is back, the same address to the same place
            // continues it.
            ASSERT_TRUE(server.listenAgain());
            dltest::RecordingObserver again;
            result = download::downloadToFile(server.url("/big.bin"), destination, again, options);
            EXPECT_EQ(again.continuedFrom(), earlier + kCut);
        }
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_TRUE(dltest::readFile(destination) == kContent);
        EXPECT_TRUE(hiddenNames().empty()) << "a success leaves no part behind";
        expectNoByteAskedTwice(before, row.continuesAnEarlierPart ? 3 : 2);
    }
}

// Before any byte a refused connection or a host that cannot be found is
// most likely a mistyped address, and is told at once; a download that
// continues an earlier part waits it out and keeps that part.
TEST_F(NetworkBlink, AServerThatCannotBeReachedIsToldAtOnceUnlessAPartIsHere) {
    struct Row {
        const char* name;
        bool earlierPart;
        std::string url;
        Failure failure;
        std::string message;
    };
    const std::string refused = "Could not connect to 127.0.0.1: Connection refused.";
    const Row rows[] = {
        {"a refused connection before any byte", false, server.url("/big.bin"),
         Failure::ConnectionFailed, refused},
        {"a host that cannot be found before any byte", false,
         "http://no-such-host.invalid/big.bin", Failure::HostNotFound,
         "The host name no-such-host.invalid could not be found."},
        {"a refused connection while continuing an earlier part", true, server.url("/big.bin"),
         Failure::ConnectionFailed,
         refused + " What has arrived (" + download::describeSize(kCut) + ") " + kKeptWording},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(server.listenAgain());
        if (row.earlierPart) {
            BlinkObserver gone(server, std::nullopt);
            ASSERT_EQ(blink(gone).keptBytes(), kCut);
        }
        server.stopListening();
        const auto parts = hiddenNames();

        dltest::RecordingObserver observer;
        const auto result = download::downloadToFile(row.url, destination, observer, options);
        EXPECT_EQ(result.kind(), row.failure);
        EXPECT_EQ(result.message(), row.message);
        EXPECT_EQ(observer.retries().size(),
                  row.earlierPart ? static_cast<std::size_t>(download::kMaxRetries) : 0u);
        EXPECT_EQ(result.keptBytes(), row.earlierPart ? kCut : 0u);
        EXPECT_EQ(hiddenNames(), parts) << "the earlier part, if any, is there as it was";
        EXPECT_FALSE(fs::exists(destination));
    }
}

// A secure connection that the network cuts while it is set up is waited
// out as a refused one is, once bytes of a proven version are here.
TEST(NetworkBlinkSecure, AHandshakeCutHalfWayIsWaitedOut) {
    dltest::TempFolder folder;
    const auto certificates = dltest::makeTestCertificates(folder.path());
    if (!certificates) {
        GTEST_SKIP() << "the openssl command could not make test certificates";
    }
    std::mutex mutex;
    bool cutNext = true;
    dltest::TestServer server(
        [&](const dltest::Request& request, int) {
            dltest::Reply reply = dltest::serveContent(request, kContent, kEtag);
            std::lock_guard lock(mutex);
            if (cutNext) {
                cutNext = false;
                reply.cutAfter = kCut;
                server.cutHandshakes(true);
            }
            return reply;
        },
        certificates->valid);
    download::Options options;
    options.caFile = certificates->authority.string();
    options.firstRetryWait = std::chrono::milliseconds(1);
    BlinkObserver observer(3, [&] { server.cutHandshakes(false); });

    const auto result = download::downloadToFile(server.url("/big.bin", "localhost"),
                                                 folder / "big.bin", observer, options);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(folder / "big.bin") == kContent);
    const auto retries = observer.retries();
    ASSERT_EQ(retries.size(), 3u);
    EXPECT_EQ(retries[1].reason, "No secure connection could be set up");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(kCut) + "-");
    EXPECT_EQ(requests[1].header("if-range"), kEtag);
}

}  // namespace
