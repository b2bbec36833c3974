// Downloads URL to DEST the way the window does: the engine on a worker thread
// with a ProgressMonitor, sampled from this thread a few times a second.
// Usage: download_bench URL DEST. Exit 0 on success, printing
// "most_connections=N" (the most the window would have shown at once);
// otherwise the engine's message on standard error.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "download/download.h"
#include "download/progress_monitor.h"

namespace {

// The progress window's refresh period.
constexpr std::chrono::milliseconds kSamplePeriod{100};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL DEST\n", argv[0]);
        return 2;
    }
    download::ProgressMonitor monitor;
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<download::Result> result;

    std::thread worker([&] {
        download::Result outcome = download::downloadToFile(argv[1], argv[2], monitor);
        std::lock_guard lock(mutex);
        result = std::move(outcome);
        finished.notify_one();
    });
    int mostConnections = 1;
    {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, kSamplePeriod, [&] { return result.has_value(); })) {
            mostConnections = std::max(mostConnections, monitor.sample().connections);
        }
    }
    worker.join();

    if (!result->ok()) {
        std::fprintf(stderr, "%s\n", result->message().c_str());
        return 1;
    }
    std::printf("most_connections=%d\n", mostConnections);
    return 0;
}
