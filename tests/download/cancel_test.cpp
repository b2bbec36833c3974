// A cancel ends the download promptly in every phase and leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "download/download.h"
#include "download/progress_monitor.h"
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

TEST_F(Cancel, WhileTheServerIsSilent) {
    dltest::TestServer server([](const dltest::Request&, int) {
        dltest::Reply silent;
        silent.body = kContent;
        silent.cutAfter = 0;  // headers only, so no body chunk can carry the cancel
        silent.stallAtCut = true;
        return silent;
    });
    options.stallTimeout = milliseconds(20000);
    download::ProgressMonitor monitor;
    auto running = std::async(std::launch::async, [&] {
        return download::downloadToFile(server.url("/f"), destination, monitor, options);
    });
    ASSERT_TRUE(server.waitForRequests(1, milliseconds(10000)));
    monitor.requestStop();
    ASSERT_EQ(running.wait_for(milliseconds(10000)), std::future_status::ready);
    expectCancelledAndClean(running.get());
}

}  // namespace
