/*
 * Gives the download tests their scratch folders, repeatable content, digests, child processes and
 * an observer that can be waited on. Content made by patternedContent can be written to a
 * TempFolder and hashed by the digest functions, so a test can work out in advance what a download
 * should yield. inPrivateMounts and asNobody both hand a set-up step to inChild, which forks and
 * brings the answer back through a pipe. RecordingObserver stores what it is told under mutex_ or
 * in atomics, and progress() and phase() then wake waitUntil, which sleeps on a second mutex.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dltest {

namespace fs = std::filesystem;

// mkdtemp writes the chosen name over the X's in pattern itself, so path_ is taken from it only
// afterwards.
TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "download-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // A test may have taken away its own rights to the folder, and without them the removal would
    // fail. The error_code overloads keep filesystem errors from being thrown out of a destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::set<std::string> TempFolder::names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string patternedContent(std::size_t size, char seed) {
    std::string content(size, '\0');
    // Unsigned arithmetic wraps modulo 2^32, so the same seed gives the same bytes on each run,
    // and a shorter content is a prefix of a longer one. The top byte is used because the low bits
    // of such a generator repeat after short periods.
    std::uint32_t state = static_cast<unsigned char>(seed) * 2654435761u + 1;
    for (auto& byte : content) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return content;
}

std::string reprDigestSha256(const std::string& content) {
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), hash);
    // 32 hash bytes make 4 * ((32 + 2) / 3) = 44 characters, and one more is kept for the NUL that
    // EVP_EncodeBlock writes. It returns 44, and the resize below drops the NUL.
    std::string base64(4 * ((sizeof hash + 2) / 3) + 1, '\0');
    const int size =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), hash, sizeof hash);
    base64.resize(static_cast<std::size_t>(size));
    return "sha-256=:" + base64 + ":";
}

std::string sha256Hex(const std::string& content) {
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), hash);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : hash) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

// "A 5-byte file, twice." becomes "A_5_byte_file_twice": the comma adds '_', the space after it
// adds no second one, and the '_' from the full stop is popped at the end.
std::string rowName(const char* sentence) {
    std::string name;
    for (const char* p = sentence; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += *p;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    if (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

std::optional<std::string> outwardAddress() {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (const ifaddrs* entry = all; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        char text[INET_ADDRSTRLEN] = {};
        if ((ntohl(address.s_addr) >> 24) != 127 &&
            ::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) {
            found = text;
        }
    }
    ::freeifaddrs(all);
    return found;
}

namespace {

// Runs body in a forked child once enter has made the child what the test
// needs; nothing when enter fails there.
std::optional<std::string> inChild(const std::function<bool()>& enter,
                                   const std::function<std::string()>& body) {
    // Set apart from 0, a body that ran, and from other codes, which make the parent throw.
    constexpr int kNotPermitted = 77;
    int channel[2];
    if (::pipe(channel) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (!enter()) {
            ::_exit(kNotPermitted);
        }
        // The child leaves by _exit, so it neither flushes stdio buffers copied from the parent
        // nor runs the parent's exit handlers.
        const std::string answer = body();
        (void)!::write(channel[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[4096];
    // Reading comes before waitpid, since a child with more to say than the pipe holds would block
    // in write while the parent waited for its exit. The loop ends once the write ends are closed,
    // the parent's own just above included.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPermitted) {
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the child process of a test failed");
    }
    return answer;
}

}  // namespace

std::optional<std::string> inPrivateMounts(const std::function<std::string()>& body) {
    return inChild(
        [] {
            // Making the mounts private, recursively from the root, keeps what body mounts from
            // spreading back where the system shares its mounts between namespaces.
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        },
        body);
}

std::optional<std::string> asNobody(const std::function<std::string()>& body) {
    return inChild(
        [] {
            // The groups go first and the user last, because a process that has given up root may
            // no longer change its groups.
            return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                   ::setresuid(kNobody, kNobody, kNobody) == 0;
        },
        body);
}

void RecordingObserver::progress(std::uint64_t received,
                                 std::optional<std::uint64_t> /*total*/) noexcept {
    // exchange stores the new count and returns the one before: 100 followed by 80 sets the flag,
    // while a repeated 100 does not.
    if (received < lastReceived_.exchange(received)) {
        wentBackwards_.store(true);
    }
    if (stopAfterBytes && received >= *stopAfterBytes) {
        requestStop();
    }
    heard();
}

void RecordingObserver::requestStop() noexcept {
    if (keepOnStop) {
        stop_.stopKeeping();
    } else {
        stop_.cancel();
    }
}

// Taking the lock first means a waiter is either before its check, which
// sees the change, or asleep, and woken.
void RecordingObserver::heard() noexcept {
    { std::lock_guard lock(waitMutex_); }
    changed_.notify_all();
}

// done runs with waitMutex_ held, so it must not itself call progress() or phase(), whose heard()
// takes the same mutex. At the deadline it is asked once more, and that answer is returned.
bool RecordingObserver::waitUntil(const std::function<bool(const RecordingObserver&)>& done,
                                  std::chrono::milliseconds deadline) const {
    std::unique_lock lock(waitMutex_);
    return changed_.wait_for(lock, deadline, [&] { return done(*this); });
}

void RecordingObserver::phase(download::Phase phase, const download::RetryNotice* retry) {
    {
        // mutex_ is let go before heard() takes waitMutex_. A waiter holds waitMutex_ while done
        // may take mutex_, so holding both here in the opposite order could deadlock.
        std::lock_guard lock(mutex_);
        phases_.push_back(phase);
        if (retry != nullptr) {
            retries_.push_back(*retry);
        }
    }
    if (retry != nullptr && stopWhenRetrying) {
        requestStop();
    }
    heard();
}

void RecordingObserver::connections(int count) noexcept {
    if (count > mostConnections_.load()) {
        mostConnections_.store(count);
    }
}

void RecordingObserver::saving(const std::string& file) {
    std::lock_guard lock(mutex_);
    savingAs_ = file;
}

void RecordingObserver::continuing(std::uint64_t already, std::optional<std::uint64_t>) {
    continuedFrom_ = already;
}

std::string RecordingObserver::savingAs() const {
    std::lock_guard lock(mutex_);
    return savingAs_;
}

std::vector<download::Phase> RecordingObserver::phases() const {
    std::lock_guard lock(mutex_);
    return phases_;
}

std::vector<download::RetryNotice> RecordingObserver::retries() const {
    std::lock_guard lock(mutex_);
    return retries_;
}

}  // namespace dltest
