// What the window reads from a TransferMonitor while another thread
// downloads, and the status line it words from that.
#include "transfer_monitor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "download/download.h"
#include "progress_words.h"
#include "test_server.h"

namespace {

using download::Phase;

// A fresh folder of the test's own, removed with what it holds.
class Folder {
  public:
    Folder() {
        std::string name = (std::filesystem::temp_directory_path() / "monitor-XXXXXX").string();
        path_ = ::mkdtemp(name.data()) != nullptr ? name : std::string();
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string Status(TransferMonitor& monitor) {
    return StatusLine(monitor.sample());
}

TEST(TransferMonitor, StatusSentenceFollowsThePhase) {
    TransferMonitor monitor;
    EXPECT_EQ(Status(monitor), "Connecting...");

    monitor.phase(Phase::Receiving, nullptr);
    monitor.progress(1000, 4000);
    auto snapshot = monitor.sample();
    EXPECT_EQ(StatusLine(snapshot), "Receiving...");
    EXPECT_EQ(snapshot.received, 1000u);
    EXPECT_EQ(snapshot.total, 4000u);

    monitor.connections(4);
    EXPECT_EQ(Status(monitor), "Receiving over 4 connections...");
    monitor.connections(1);
    EXPECT_EQ(Status(monitor), "Receiving...");

    const download::RetryNotice notice{2, 5, "Connection lost", std::chrono::seconds(4)};
    monitor.phase(Phase::Retrying, &notice);
    snapshot = monitor.sample();
    EXPECT_EQ(snapshot.phase, Phase::Retrying);
    EXPECT_EQ(StatusLine(snapshot), "Connection lost; trying again in 4 s (2 of 5)");

    monitor.phase(Phase::Connecting, nullptr);
    monitor.progress(0, std::nullopt);
    snapshot = monitor.sample();
    EXPECT_EQ(StatusLine(snapshot), "Connecting...");
    EXPECT_FALSE(snapshot.total.has_value());
    EXPECT_EQ(snapshot.bytesPerSecond, 0) << "a download that started over has no rate yet";
}

// A continued download says how much was already there, until it has to
// start over.
TEST(TransferMonitor, AContinuedDownloadSaysWhatWasAlreadyHere) {
    TransferMonitor monitor;
    monitor.continuing(24 * 1024 * 1024, 48 * 1024 * 1024);
    monitor.phase(Phase::Receiving, nullptr);
    monitor.progress(24 * 1024 * 1024, 48 * 1024 * 1024);
    EXPECT_EQ(Status(monitor), "Continuing: 24.0 MiB of 48.0 MiB were already here");
    monitor.connections(4);
    EXPECT_EQ(Status(monitor), "Continuing: 24.0 MiB of 48.0 MiB were already here");

    monitor.progress(0, 48 * 1024 * 1024);  // the file changed: all of it again
    EXPECT_EQ(Status(monitor), "Receiving over 4 connections...");
}

// A server that goes silent: once nothing has arrived for a while the window
// is told for how long, and no rate that would promise a time left; the
// rate comes back with the bytes.
TEST(TransferMonitor, ASilenceIsToldWithoutARateUntilBytesFlowAgain) {
    using namespace std::chrono_literals;
    TransferMonitor monitor;
    monitor.phase(Phase::Receiving, nullptr);
    monitor.progress(1000, 1'000'000);
    EXPECT_EQ(monitor.sample().quietFor, 0s);

    // Samples until `until` holds, as the window does, at most for 30 s;
    // `received` is what has arrived by each sample.
    const auto sampleUntil = [&](auto until, auto received) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        TransferSample snapshot;
        for (int i = 0;; ++i) {
            monitor.progress(received(i), 1'000'000);
            snapshot = monitor.sample();
            if (until(snapshot) || std::chrono::steady_clock::now() > deadline) {
                return snapshot;
            }
            std::this_thread::sleep_for(20ms);
        }
    };
    const auto quiet =
        sampleUntil([](const auto& s) { return s.quietFor > 0s; }, [](int) { return 1000; });
    EXPECT_GE(quiet.quietFor, TransferMonitor::kQuietAfter);
    EXPECT_EQ(quiet.bytesPerSecond, 0);

    const auto flowing = sampleUntil([](const auto& s) { return s.bytesPerSecond > 0; },
                                     [](int i) { return 2000 + 1000 * i; });
    EXPECT_EQ(flowing.quietFor, 0s);
    EXPECT_GT(flowing.bytesPerSecond, 0);

    // Outside of receiving there is no silence to tell, and no rate.
    monitor.phase(Phase::Connecting, nullptr);
    const auto connecting = monitor.sample();
    EXPECT_EQ(connecting.quietFor, 0s);
    EXPECT_EQ(connecting.bytesPerSecond, 0);
}

// The window tells a mistake in what was typed apart from a failed transfer.
TEST(TransferMonitor, KnowsWhetherTheDownloadBegan) {
    dltest::TestServer server([](const dltest::Request&, int) {
        dltest::Reply reply;
        reply.status = 404;
        reply.reason = "Not Found";
        return reply;
    });
    Folder folder;
    struct Row {
        const char* name;
        std::string url;
        std::filesystem::path destination;
        bool began;
    };
    const Row rows[] = {
        {"an empty address is refused before connecting", "", folder / "a.bin", false},
        {"a missing folder is refused before connecting", server.url("/a.bin"),
         folder / "missing" / "a.bin", false},
        {"a server's error answer comes after connecting", server.url("/a.bin"), folder / "a.bin",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferMonitor monitor;
        EXPECT_FALSE(download::downloadToFile(row.url, row.destination, monitor).ok());
        EXPECT_EQ(monitor.began(), row.began);
    }
}

// The window samples while the download writes from several connections on
// its own thread: what it reads only ever grows, stays within the total, and
// ends at the whole file.
TEST(TransferMonitor, SamplesFromAnotherThreadOnlyGrow) {
    const std::string content(1024 * 1024, 'm');
    dltest::TestServer server([&](const dltest::Request& request, int) {
        dltest::Reply reply = dltest::serveContent(request, content, "\"v1\"");
        reply.pace = std::chrono::milliseconds(2);
        return reply;
    });
    Folder folder;
    download::Options options;
    options.minSliceBytes = 128 * 1024;
    options.shortestMeasuringWindow = std::chrono::milliseconds(20);
    TransferMonitor monitor;
    auto running = std::async(std::launch::async, [&] {
        return download::downloadToFile(server.url("/m.bin"), folder / "m.bin", monitor, options);
    });
    std::uint64_t last = 0;
    bool sawReceiving = false;
    while (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        const auto snapshot = monitor.sample();
        ASSERT_GE(snapshot.received, last) << "the progress went back";
        if (snapshot.total) {
            ASSERT_LE(snapshot.received, *snapshot.total);
        }
        last = snapshot.received;
        sawReceiving = sawReceiving || snapshot.phase == Phase::Receiving;
        std::this_thread::yield();
    }
    ASSERT_TRUE(running.get().ok());
    EXPECT_TRUE(sawReceiving);
    const auto done = monitor.sample();
    EXPECT_EQ(done.received, content.size());
    EXPECT_EQ(done.total, content.size());
}

}  // namespace
