// Downloads URL to DEST the way the window does: the engine on a worker thread
// with an observer that keeps what it hears in atomics, as the program's does,
// sampled from this thread a few times a second.
// Usage: download_bench [--ca-file PATH] [--no-checkpoints] URL DEST. Exit 0 on success,
// printing "most_connections=N" (the most the window would have shown at
// once); otherwise the engine's message on standard error. PATH names the
// certificate authorities to trust instead of the system's, for a test server.
// --no-checkpoints never brings the record in the file up to date while it
// is written, to measure what that costs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "download/download.h"

namespace {

// The progress window's refresh period.
constexpr std::chrono::milliseconds kSamplePeriod{100};

// What the window samples, stored on the transfer's hot path as the
// program's own observer stores it.
class SampledObserver final : public download::Observer {
  public:
    void progress(std::uint64_t received, std::optional<std::uint64_t> total) noexcept override {
        received_.store(received, std::memory_order_relaxed);
        total_.store(total.value_or(UINT64_MAX), std::memory_order_relaxed);
    }
    void connections(int count) noexcept override {
        connections_.store(count, std::memory_order_relaxed);
    }
    int connectionsNow() const { return connections_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> total_{UINT64_MAX};
    std::atomic<int> connections_{1};
};

}  // namespace

int main(int argc, char** argv) {
    download::Options options;
    int first = 1;
    if (argc - first > 2 && std::string_view(argv[first]) == "--ca-file") {
        options.caFile = argv[first + 1];
        first += 2;
    }
    if (argc - first > 2 && std::string_view(argv[first]) == "--no-checkpoints") {
        options.checkpointEvery = std::chrono::milliseconds(0);
        first += 1;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: %s [--ca-file PATH] [--no-checkpoints] URL DEST\n", argv[0]);
        return 2;
    }
    const char* url = argv[first];
    const char* destination = argv[first + 1];
    SampledObserver monitor;
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<download::Result> result;

    std::thread worker([&] {
        download::Result outcome = download::downloadToFile(url, destination, monitor, options);
        std::lock_guard lock(mutex);
        result = std::move(outcome);
        finished.notify_one();
    });
    int mostConnections = 1;
    {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, kSamplePeriod, [&] { return result.has_value(); })) {
            mostConnections = std::max(mostConnections, monitor.connectionsNow());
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
