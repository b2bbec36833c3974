// A download that fails after its retries keeps what it received, and the next
// download of the same address to the same place continues from there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <string>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dltest::Reply;
using dltest::Request;
using download::Failure;

const std::string kContent = dltest::patternedContent(300 * 1000, 'k');
const std::string kChanged = dltest::patternedContent(300 * 1000, 'l');
constexpr std::size_t kCut = 120 * 1000;
const std::string kOldFile = "the file that was there before";

std::set<std::string> hiddenNames(const dltest::TempFolder& folder) {
    std::set<std::string> hidden;
    for (const auto& name : folder.names()) {
        if (name.starts_with('.')) {
            hidden.insert(name);
        }
    }
    return hidden;
}

class Continue : public testing::Test {
  protected:
    Continue() {
        options.maxRetries = 1;
        options.firstRetryWait = std::chrono::milliseconds(1);
        dltest::writeFile(destination, kOldFile);
    }

    // Serves the file as the test's current settings say; every broken
    // answer stops kCut bytes into its body.
    Reply answer(const Request& request) {
        std::lock_guard lock(mutex);
        Reply reply = dltest::serveContent(request, content, etag);
        const bool extra =
            !request.header("range").ends_with('-') && !request.header("range").empty();
        reply.cutAfter =
            broken ? std::optional<std::size_t>(extra ? extraCut : kCut) : std::nullopt;
        reply.pace = pace;
        if (!disposition.empty()) {
            reply.headers.emplace_back("Content-Disposition", disposition);
        }
        return reply;
    }

    void set(bool isBroken, const std::string& newContent = kContent,
             const std::string& newEtag = "\"v1\"") {
        std::lock_guard lock(mutex);
        broken = isBroken;
        content = newContent;
        etag = newEtag;
    }

    download::Result fetch(const fs::path& to) {
        dltest::RecordingObserver observer;
        return fetch(to, observer);
    }
    download::Result fetch(const fs::path& to, dltest::RecordingObserver& observer) {
        return download::downloadToFile(server.url("/big.bin"), to, observer, options);
    }

    // A download that fails after its retries, each of which got kCut bytes further.
    void failOnce(const fs::path& to) {
        set(true);
        const std::size_t asked = server.requests().size();
        const auto result = fetch(to);
        ASSERT_EQ(result.kind(), Failure::BodyShort) << result.message();
        EXPECT_EQ(result.keptBytes(), 2 * kCut);
        EXPECT_EQ(hiddenNames(folder).size(), 2u) << "the part and its record";
        EXPECT_EQ(server.requests().size(), asked + 2);
    }

    // The request that continued the kept part asked only for the rest.
    void expectAskedForTheRest() {
        const auto last = server.requests().back();
        EXPECT_EQ(last.header("range"), "bytes=" + std::to_string(2 * kCut) + "-");
        EXPECT_EQ(last.header("if-range"), "\"v1\"");
    }

    std::mutex mutex;
    bool broken = false;
    std::string content = kContent;
    std::string etag = "\"v1\"";
    std::string disposition;
    std::chrono::milliseconds pace{0};
    std::size_t extraCut = kCut;  // where a broken answer to an extra connection stops
    dltest::TestServer server{[this](const Request& r, int) { return answer(r); }};
    dltest::TempFolder folder;
    fs::path destination = folder / "big.bin";
    download::Options options;
};

TEST_F(Continue, TheNextDownloadAsksOnlyForTheRest) {
    failOnce(destination);
    EXPECT_EQ(dltest::readFile(destination), kOldFile);
    set(false);
    const auto result = fetch(destination);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(destination) == kContent);
    expectAskedForTheRest();
    EXPECT_TRUE(hiddenNames(folder).empty()) << "a success removes the part and its record";
}

TEST_F(Continue, AChangedFileIsFetchedWhole) {
    failOnce(destination);
    set(false, kChanged, "\"v2\"");
    const auto result = fetch(destination);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(destination) == kChanged) << "never spliced";
    EXPECT_TRUE(hiddenNames(folder).empty());
}

TEST_F(Continue, ACancelDiscardsTheKeptPartToo) {
    failOnce(destination);
    set(false);
    pace = std::chrono::milliseconds(5);
    dltest::RecordingObserver observer;
    observer.stopAfterBytes = 2 * kCut + 1;
    const auto result = fetch(destination, observer);
    EXPECT_EQ(result.kind(), Failure::Cancelled);
    EXPECT_TRUE(hiddenNames(folder).empty());
    EXPECT_EQ(dltest::readFile(destination), kOldFile);
}

TEST_F(Continue, NothingIsKeptWithoutProofOrAfterARefusal) {
    const struct {
        const char* name;
        dltest::Handler server;
    } cases[] = {
        {"no validator, so no proof the rest would match",
         [](const Request&, int) {
             Reply reply;
             reply.body = kContent;
             reply.cutAfter = kCut;
             return reply;
         }},
        {"a refusal after a broken attempt",
         [](const Request& r, int i) {
             Reply reply = dltest::serveContent(r, kContent, "\"v1\"");
             reply.cutAfter = kCut;
             if (i > 0) {
                 reply.status = 404;
                 reply.reason = "Not Found";
             }
             return reply;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::TestServer own(c.server);
        dltest::RecordingObserver observer;
        const auto result =
            download::downloadToFile(own.url("/big.bin"), destination, observer, options);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.keptBytes(), 0u);
        EXPECT_TRUE(hiddenNames(folder).empty());
    }
}

TEST_F(Continue, IntoAFolderTheKeptPartKeepsTheServersName) {
    disposition = "attachment; filename=\"named.iso\"";
    failOnce(folder.path());
    set(false);
    const auto result = fetch(folder.path());
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.savedTo(), folder / "named.iso");
    EXPECT_TRUE(dltest::readFile(folder / "named.iso") == kContent);
    expectAskedForTheRest();
}

// Extra connections write ahead of the first one; what they wrote beyond the
// unbroken start is dropped from a kept part, never taken for file content.
TEST_F(Continue, APartWrittenBySeveralConnectionsContinuesFromItsUnbrokenStart) {
    options.minSliceBytes = 32 * 1024;
    pace = std::chrono::milliseconds(20);
    extraCut = 8 * 1000;  // so that the extra connections cannot finish the file either
    set(true);
    dltest::RecordingObserver observer;
    const auto failed = fetch(destination, observer);
    // The first connection broke, and then every extra one that took over.
    ASSERT_EQ(failed.kind(), Failure::ConnectionFailed) << failed.message();
    ASSERT_GT(failed.keptBytes(), 0u);
    EXPECT_GE(observer.mostConnections(), 2) << "the case needs extra connections";

    set(false);
    pace = std::chrono::milliseconds(0);
    const auto result = fetch(destination);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(destination) == kContent) << "the file differs";
    const auto continued = server.requests().back();
    EXPECT_EQ(continued.header("range"), "bytes=" + std::to_string(failed.keptBytes()) + "-");
}

TEST_F(Continue, PartsUntouchedForAWeekAreRemoved) {
    failOnce(destination);
    dltest::writeFile(folder / ".veltrane-0123456789abcdef.part", "recent");
    const auto eightDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 8);
    for (const auto& name : hiddenNames(folder)) {
        if (name != ".veltrane-0123456789abcdef.part") {
            fs::last_write_time(folder / name, eightDaysAgo);
        }
    }
    set(false);
    ASSERT_TRUE(fetch(folder / "other.bin").ok());
    EXPECT_EQ(hiddenNames(folder), std::set<std::string>{".veltrane-0123456789abcdef.part"});
}

}  // namespace
