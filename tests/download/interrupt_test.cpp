// A download killed at any moment keeps what its record proves: the next
// download of the same address to the same place asks only for the rest and
// leaves no hidden file behind. The download runs in a process of its own
// (download_once), killed by a shim at a chosen file operation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "kept_record.h"
#include "test_server.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using download::ByteRange;

const std::string kContent = dltest::patternedContent(2 * 1024 * 1024 + 12345, 'i');
constexpr const char* kCheckpointBytes = "131072";

struct ProcessRun {
    bool killed = false;
    bool saved = false;
    std::string output;
};

// download_once in a process of its own, with the shim's settings in env.
ProcessRun runOnce(const std::string& url, const fs::path& destination, int connections,
                   const std::map<std::string, std::string>& env,
                   const std::vector<std::string>& more = {}) {
    const fs::path output = destination.parent_path() / ".." / "once-output";
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        const std::size_t equals = setting.find('=');
        merged[setting.substr(0, equals)] =
            equals == std::string::npos ? std::string() : setting.substr(equals + 1);
    }
    for (const auto& [name, value] : env) {
        merged[name] = value;
    }
    // The shim comes before a sanitizer's runtime, which it lets through.
    merged["ASAN_OPTIONS"] +=
        (merged["ASAN_OPTIONS"].empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    std::vector<std::string> settings;
    for (const auto& [name, value] : merged) {
        settings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& setting : settings) {
        envp.push_back(setting.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> arguments{DOWNLOAD_ONCE, url, destination.string(),
                                       std::to_string(connections), kCheckpointBytes};
    arguments.insert(arguments.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("download_once could not be started");
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ProcessRun run;
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.saved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.output = dltest::readFile(output);
    return run;
}

std::vector<fs::path> hiddenFiles(const fs::path& folder) {
    std::vector<fs::path> hidden;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with('.')) {
            hidden.push_back(entry.path());
        }
    }
    return hidden;
}

// The ranges the newest whole checkpoint in part claims; none when it has none.
std::vector<ByteRange> claimedBy(const fs::path& part) {
    const std::string bytes = dltest::readFile(part);
    if (bytes.size() < download::kCheckpointBytes) {
        return {};
    }
    std::optional<download::Checkpoint> newest;
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const std::size_t at =
            bytes.size() - download::kCheckpointBytes + slot * download::kCheckpointSlotBytes;
        auto checkpoint = download::parseCheckpointSlot(
            std::string_view(bytes).substr(at, download::kCheckpointSlotBytes));
        if (checkpoint && (!newest || checkpoint->sequence > newest->sequence)) {
            newest = std::move(checkpoint);
        }
    }
    if (!newest) {
        return {};
    }
    std::vector<ByteRange> claimed{{0, newest->record.received}};
    claimed.insert(claimed.end(), newest->record.written.begin(), newest->record.written.end());
    return claimed;
}

// The bytes a request asked for: its Range, or the whole file.
ByteRange askedFor(const dltest::Request& request) {
    const std::string range = request.header("range");
    if (range.empty()) {
        return {0, kContent.size()};
    }
    const std::size_t dash = range.find('-');
    const std::uint64_t from = std::stoull(range.substr(6, dash - 6));
    const std::string to = range.substr(dash + 1);
    return {from, to.empty() ? kContent.size()
                             : std::min<std::uint64_t>(std::stoull(to) + 1, kContent.size())};
}

bool overlap(const ByteRange& a, const ByteRange& b) {
    return a.begin < b.end && b.begin < a.end;
}

class Interrupt : public testing::Test {
  protected:
    std::atomic<bool> withDigest{false};  // before the server, whose threads read it
    dltest::TestServer server{[this](const dltest::Request& request, int) {
        dltest::Reply reply = dltest::serveContent(request, kContent, "\"v1\"");
        reply.pace = std::chrono::milliseconds(1);
        if (withDigest) {
            reply.headers.emplace_back("Repr-Digest", dltest::reprDigestSha256(kContent));
        }
        return reply;
    }};
    dltest::TempFolder root;
    fs::path folder = root / "downloads";
    fs::path destination = folder / "file.bin";

    void SetUp() override { fs::create_directory(folder); }
};

TEST_F(Interrupt, AKilledDownloadIsContinuedFromWhatItsRecordProves) {
    const struct {
        const char* name;
        const char* killAt;
        int connections;
        bool digest;
        bool proves;  // a record of what is on the disk is left
    } cases[] = {
        {"before the first record", "flush:1", 1, false, false},
        {"between records", "record:3", 1, false, true},
        {"between records, with several connections writing", "record:3", 8, false, true},
        {"during the final check of the checksum", "read:1", 8, true, true},
        {"during the final rename", "rename:1", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withDigest = c.digest;
        const ProcessRun killed =
            runOnce(server.url("/file.bin"), destination, c.connections,
                    {{"LD_PRELOAD", FILE_OPS_SHIM}, {"VELTRANE_SHIM_KILL", c.killAt}});
        ASSERT_TRUE(killed.killed) << "not killed: " << killed.output;
        std::vector<ByteRange> claimed;
        for (const fs::path& hidden : hiddenFiles(folder)) {
            const auto more = claimedBy(hidden);
            claimed.insert(claimed.end(), more.begin(), more.end());
        }
        EXPECT_EQ(!claimed.empty(), c.proves);
        const std::size_t asked = server.requests().size();

        const ProcessRun again = runOnce(server.url("/file.bin"), destination, c.connections, {});
        ASSERT_TRUE(again.saved) << again.output;
        EXPECT_TRUE(dltest::readFile(destination) == kContent);
        EXPECT_TRUE(hiddenFiles(folder).empty()) << "a hidden file was left behind";
        const auto requests = server.requests();
        for (std::size_t i = asked; i < requests.size(); ++i) {
            for (const ByteRange& proven : claimed) {
                EXPECT_FALSE(overlap(askedFor(requests[i]), proven))
                    << "asked again for " << requests[i].header("range") << ", which the record "
                    << "proved: " << proven.begin << "-" << proven.end;
            }
        }
        fs::remove(destination);
    }
}

// A hostile server plants a record where a later version's checkpoint slots
// lie: the first range of its first version never arrives, so the retry
// starts over, and the other connections' ranges hold the planted slot. The
// retry meets a shorter version, whose record claims more than arrived and
// the mode 0777. A download killed while it writes that version is
// continued only from what it wrote itself, and saved with the umask's mode.
TEST_F(Interrupt, OnlyARecordTheDownloadWroteIsContinued) {
    constexpr std::size_t kShorterSize = 2 * 1024 * 1024;
    const std::string shorter = dltest::patternedContent(kShorterSize, 's');
    // Filled in once the server's address is known, which the planted
    // record names; the server's threads read it under the lock.
    std::mutex firstLock;
    std::string first;
    std::atomic<bool> firstAsked{false};
    std::atomic<bool> changed{false};
    dltest::TestServer hostile([&](const dltest::Request& request, int) {
        if (dltest::asksFromTheStart(request) && firstAsked.exchange(true)) {
            changed = true;  // the retry, which starts over
        }
        if (changed) {
            dltest::Reply reply = dltest::serveContent(request, shorter, "\"v2\"");
            reply.pace = std::chrono::milliseconds(1);
            return reply;
        }
        std::unique_lock lock(firstLock);
        dltest::Reply reply = dltest::serveContent(request, first, "\"v1\"");
        lock.unlock();
        if (request.header("range").starts_with("bytes=0-")) {
            reply.body.clear();  // the range asked for, sent in chunks, and none of it
            reply.trailers = {{"X-Sent", "nothing"}};
        }
        // A far server's: the other connections open together, and write
        // their ranges before the first range is given up.
        reply.answerAfter = std::chrono::milliseconds(40);
        return reply;
    });
    download::KeptRecord planted;
    planted.address = hostile.url("/file.bin");
    planted.received = 1130957;
    planted.validator = "\"v2\"";
    planted.total = kShorterSize;
    planted.name = "file.bin";
    planted.mode = 0777;
    std::string planting = dltest::patternedContent(3 * 1024 * 1024, 'f');
    planting.replace(kShorterSize, std::string::npos, download::checkpointSlot(planted, 99));
    planting.resize(3 * 1024 * 1024, 'f');
    {
        const std::lock_guard lock(firstLock);
        first = std::move(planting);
    }

    const ProcessRun killed =
        runOnce(hostile.url("/file.bin"), destination, 4,
                {{"LD_PRELOAD", FILE_OPS_SHIM}, {"VELTRANE_SHIM_KILL", "record:2"}});
    ASSERT_TRUE(killed.killed) << "not killed: " << killed.output;
    ASSERT_TRUE(changed.load()) << "the retry never came";

    const ProcessRun again = runOnce(hostile.url("/file.bin"), destination, 4, {});
    ASSERT_TRUE(again.saved) << again.output;
    EXPECT_TRUE(dltest::readFile(destination) == shorter) << "the planted record was continued";
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(destination.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
    EXPECT_TRUE(hiddenFiles(folder).empty()) << "a hidden file was left behind";
}

// A flush that takes seconds, as on a slow USB stick, runs beside the
// connections: they never wait for it, so a stall rule shorter than one
// flush never trips.
TEST_F(Interrupt, ASlowFlushNeverStallsTheConnections) {
    const ProcessRun run =
        runOnce(server.url("/file.bin"), destination, 8,
                {{"LD_PRELOAD", FILE_OPS_SHIM}, {"VELTRANE_SHIM_SLOW_FLUSH", "1500"}},
                {"0", "500"});  // no retry, and a stall rule of half a second
    ASSERT_TRUE(run.saved) << run.output;
    EXPECT_TRUE(dltest::readFile(destination) == kContent);
}

// The shim's log, in order: the data writes, the flushes, and the records
// with their bytes.
struct Operation {
    char kind = 0;  // 'W', 'S' or 'R'
    ByteRange range;
    std::string record;
};

std::vector<Operation> readLog(const fs::path& path) {
    std::ifstream log(path, std::ios::binary);
    std::vector<Operation> operations;
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        Operation operation;
        int fd = 0;
        fields >> operation.kind >> fd;
        if (operation.kind == 'S') {
            operations.push_back(operation);
            continue;
        }
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        fields >> offset >> length;
        operation.range = {offset, offset + length};
        if (operation.kind == 'R') {
            operation.record.resize(length);
            log.read(operation.record.data(), static_cast<std::streamsize>(length));
        }
        operations.push_back(std::move(operation));
    }
    return operations;
}

// A record may claim only bytes whose writes had ended before a flush that
// began, and ended, before the record was written.
TEST_F(Interrupt, ARecordClaimsOnlyBytesFlushedBeforeIt) {
    const fs::path log = root / "operations.log";
    const ProcessRun run =
        runOnce(server.url("/file.bin"), destination, 8,
                {{"LD_PRELOAD", FILE_OPS_SHIM}, {"VELTRANE_SHIM_LOG", log.string()}});
    ASSERT_TRUE(run.saved) << run.output;
    std::vector<ByteRange> written;  // writes ended so far
    std::vector<ByteRange> flushed;  // writes ended before the last flush began
    int records = 0;
    for (const Operation& operation : readLog(log)) {
        if (operation.kind == 'W') {
            written.push_back(operation.range);
        } else if (operation.kind == 'S') {
            flushed = written;
        } else {
            const auto checkpoint = download::parseCheckpointSlot(operation.record);
            ASSERT_TRUE(checkpoint.has_value()) << "a record written whole reads back";
            ++records;
            std::vector<ByteRange> claimed{{0, checkpoint->record.received}};
            claimed.insert(claimed.end(), checkpoint->record.written.begin(),
                           checkpoint->record.written.end());
            for (const ByteRange& range : claimed) {
                // Every byte of it lies in some flushed write.
                std::uint64_t covered = range.begin;
                bool progress = true;
                while (covered < range.end && progress) {
                    progress = false;
                    for (const ByteRange& write : flushed) {
                        if (write.begin <= covered && covered < write.end) {
                            covered = write.end;
                            progress = true;
                        }
                    }
                }
                EXPECT_GE(covered, range.end) << "record " << records << " claims byte " << covered
                                              << ", not flushed before it";
            }
        }
    }
    EXPECT_GE(records, 2) << "too few records to show the order";
}

}  // namespace
