// How the engine copes with a server that names as many copies of a file
// as it can: a Metalink document of 4 MiB (reading it, following it beside
// a document of one copy, a cancel in each phase of that: fetching the
// document, reading it, picking mirrors, fetching the file), an answer of
// thousands of Link header lines, and the most bad pieces a document can
// list to blame their senders for. The servers are the tests' own, on
// loopback; the copies past the first are on a port where nothing
// listens, so each refuses at once.
// Usage: many_copies_bench [COPIES] (100000 by default). Prints one line a
// measure, in milliseconds.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "download/download.h"
#include "download/stop.h"
#include "metalink.h"
#include "piece_blame.h"
#include "test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// The file: paced, so that a cancel finds the download still running.
const std::string kFile(4 * 1024 * 1024, 'f');

// About as many Link lines as libcurl takes in an answer's headers (300 KB).
constexpr int kLinkLines = 6000;

std::string sha256Hex(const std::string& content) {
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), hash);
    std::string hex;
    for (const unsigned char byte : hash) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 0xF];
    }
    return hex;
}

// content's SHA-256 as a Digest header's value.
std::string digestOf(const std::string& content) {
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), hash);
    unsigned char base64[2 * SHA256_DIGEST_LENGTH] = {};
    EVP_EncodeBlock(base64, hash, SHA256_DIGEST_LENGTH);
    return "SHA-256=" + std::string(reinterpret_cast<const char*>(base64));
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A document naming first, then copies - 1 more that cannot be reached.
std::string document(const std::string& first, std::size_t copies) {
    std::string text =
        "<?xml version=\"1.0\"?><metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">"
        "<file name=\"file.bin\"><hash type=\"sha-256\">" +
        sha256Hex(kFile) + "</hash><url priority=\"1\">" + first + "</url>";
    for (std::size_t index = 1; index < copies; ++index) {
        text += "<url>http://127.0.0.3:9/" + std::to_string(index) + "</url>";
    }
    return text + "</file></metalink>";
}

// Cancels once the time given has passed since it was made, as a person
// pressing Cancel would, from a thread of its own.
class CancelAfter : public download::Observer {
  public:
    explicit CancelAfter(std::chrono::milliseconds after)
        : at_(Clock::now() + after), timer_([this](std::stop_token ended) {
              std::mutex mutex;
              std::condition_variable_any due;
              std::unique_lock lock(mutex);
              if (!due.wait_until(lock, ended, at_, [] { return false; }) &&
                  !ended.stop_requested()) {
                  stop_.cancel();
              }
          }) {}
    const download::StopSource* stopSource() const noexcept override { return &stop_; }
    Clock::time_point at() const { return at_; }

  private:
    Clock::time_point at_;
    download::StopSource stop_;
    std::jthread timer_;  // last, so that it ends before what it uses goes
};

// A download of what handler serves, from start to end.
double downloadTime(dltest::Handler handler, const std::string& path,
                    download::Observer& observer) {
    const dltest::TestServer server(std::move(handler));
    const auto folder = std::filesystem::temp_directory_path() / "many_copies_bench";
    std::filesystem::create_directories(folder);
    const auto start = Clock::now();
    (void)download::downloadToFile(server.url(path), folder, observer);
    const double took = millisecondsSince(start);
    std::filesystem::remove_all(folder);
    return took;
}

double followTime(const std::string& body, download::Observer& observer) {
    return downloadTime(
        [&](const dltest::Request& request, int) {
            dltest::Reply reply = dltest::serveContent(request, body, "\"doc\"");
            reply.headers.emplace_back("Content-Type", "application/metalink4+xml");
            return reply;
        },
        "/set.meta4", observer);
}

// The file itself, with its checksum (without which no mirror is asked)
// and lines Link lines that name copies nobody serves.
double linkedTime(int lines) {
    download::Observer never;
    const std::string digest = digestOf(kFile);
    return downloadTime(
        [lines, digest](const dltest::Request& request, int) {
            dltest::Reply reply = dltest::serveContent(request, kFile, "\"f\"");
            reply.headers.emplace_back("Digest", digest);
            for (int index = 0; index < lines; ++index) {
                reply.headers.emplace_back(
                    "Link", "<http://127.0.0.3:9/" + std::to_string(index) + ">;rel=duplicate");
            }
            return reply;
        },
        "/file.bin", never);
}

void blameTime() {
    // The most pieces a document can list (4 MiB of hashes), every other one
    // bad, sent over 2,000 runs by 16 servers.
    const std::uint64_t pieces = download::kMaxMetalinkBytes / 72;
    const std::uint64_t total = pieces * 1024;
    std::vector<download::ByteRange> bad;
    for (std::uint64_t piece = 0; piece < pieces; piece += 2) {
        bad.push_back({piece * 1024, (piece + 1) * 1024});
    }
    std::vector<download::Carried> carried;
    for (std::uint64_t run = 0; run < 2000; ++run) {
        carried.push_back({{run * total / 2000, (run + 1) * total / 2000},
                           "http://m" + std::to_string(run % 16) + ".example/"});
    }
    const auto start = Clock::now();
    (void)download::blameForBadPieces(bad, carried, 1024, total, "http://first.example/");
    std::printf("blame_%llu_pieces_ms=%.1f\n", static_cast<unsigned long long>(pieces),
                millisecondsSince(start));
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t copies = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const dltest::TestServer file([](const dltest::Request& request, int) {
        dltest::Reply reply = dltest::serveContent(request, kFile, "\"f\"");
        reply.pace = std::chrono::milliseconds(20);
        return reply;
    });
    const std::string many = document(file.url("/file.bin"), copies);
    std::printf("document_bytes=%zu copies=%zu\n", many.size(), copies);

    const auto start = Clock::now();
    const auto reading = download::readMetalink(many);
    std::printf("read_ms=%.1f (%s)\n", millisecondsSince(start),
                reading.file ? "read" : reading.problem.c_str());

    download::Observer never;
    std::printf("follow_one_copy_ms=%.0f\n", followTime(document(file.url("/file.bin"), 1), never));
    std::printf("follow_many_copies_ms=%.0f\n", followTime(many, never));

    // A cancel at each of these times finds the download fetching the
    // document, reading it, picking mirrors or fetching the file.
    double slowest = 0;
    for (int at = 50; at <= 500; at += 50) {
        CancelAfter cancel{std::chrono::milliseconds(at)};
        followTime(many, cancel);
        const double took = millisecondsSince(cancel.at());
        std::printf("cancel_at_%dms_ended_after_ms=%.0f\n", at, took);
        slowest = std::max(slowest, took);
    }
    std::printf("slowest_cancel_ms=%.0f\n", slowest);

    std::printf("no_link_lines_ms=%.0f\n", linkedTime(0));
    std::printf("link_lines_%d_ms=%.0f\n", kLinkLines, linkedTime(kLinkLines));
    blameTime();
    return 0;
}
