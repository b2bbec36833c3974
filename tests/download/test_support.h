#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "download/observer.h"
#include "download/stop.h"

namespace dltest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries directly inside, hidden ones included.
    std::set<std::string> names() const;

  private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);
// Bytes that differ from offset to offset, so a splice or a shift shows.
std::string patternedContent(std::size_t size, char seed);

// content's SHA-256 as a Repr-Digest header value: "sha-256=:base64:".
std::string reprDigestSha256(const std::string& content);
// content's SHA-256 in lower-case hex, as a Metalink document gives it.
std::string sha256Hex(const std::string& content);

// A table row's sentence as a test name: letters and digits, words joined by '_'.
std::string rowName(const char* sentence);

// An IPv4 address of this machine beside loopback's, as other machines on its
// network reach it; none where it has only loopback.
std::optional<std::string> outwardAddress();

// Runs body in a child process with a mount namespace of its own, so that it
// may mount a small file system or bind a file over a system one without the
// rest of the machine seeing it. Returns what body returned, or nothing when
// this machine does not let the test make a namespace (not root, say). Call it
// while the test has no thread of its own (no server yet): a lock another
// thread held at the fork would stay locked in the child for ever.
std::optional<std::string> inPrivateMounts(const std::function<std::string()>& body);

// The user and group that own nothing of the person's.
constexpr unsigned kNobody = 65534;

// Runs body in a child process that has become the user nobody, as
// inPrivateMounts runs it (and under the same rule: no thread of the test's
// own yet); nothing when this machine does not let the test become another
// user (not root).
std::optional<std::string> asNobody(const std::function<std::string()>& body);

// Records what the engine reports, and asks to stop when told to.
class RecordingObserver : public download::Observer {
  public:
    std::optional<std::uint64_t> stopAfterBytes;  // ask to stop once this much arrived
    bool stopWhenRetrying = false;                // ask to stop at the first retry notice
    bool keepOnStop = false;  // the stop keeps what arrived, as a quit does; else it cancels

    void progress(std::uint64_t received, std::optional<std::uint64_t> total) noexcept override;
    void phase(download::Phase phase, const download::RetryNotice* retry) override;
    void connections(int count) noexcept override;
    void saving(const std::string& file) override;
    void continuing(std::uint64_t already, std::optional<std::uint64_t> total) override;
    const download::StopSource* stopSource() const noexcept override { return &stop_; }
    // From any thread, the download's own included.
    void requestStop() noexcept;
    // Waits until done() holds of what was heard, or the deadline passes; false then.
    bool waitUntil(const std::function<bool(const RecordingObserver&)>& done,
                   std::chrono::milliseconds deadline) const;

    std::vector<download::Phase> phases() const;
    std::vector<download::RetryNotice> retries() const;
    std::uint64_t lastReceived() const { return lastReceived_.load(); }
    // Whether the bytes received were ever told smaller than before.
    bool wentBackwards() const { return wentBackwards_.load(); }
    // The file the engine last said the download is saved as.
    std::string savingAs() const;
    // How much a continued download said was already there; 0 if it never did.
    std::uint64_t continuedFrom() const { return continuedFrom_.load(); }
    // The most connections the engine said carried the file at once.
    int mostConnections() const { return mostConnections_.load(); }

  private:
    void heard() noexcept;

    download::StopSource stop_;
    std::atomic<std::uint64_t> lastReceived_{0};
    std::atomic<bool> wentBackwards_{false};
    std::atomic<int> mostConnections_{1};
    std::atomic<std::uint64_t> continuedFrom_{0};
    mutable std::mutex mutex_;
    mutable std::mutex waitMutex_;  // apart, so that done() may read what mutex_ guards
    mutable std::condition_variable changed_;
    std::vector<download::Phase> phases_;
    std::vector<download::RetryNotice> retries_;
    std::string savingAs_;
};

}  // namespace dltest
