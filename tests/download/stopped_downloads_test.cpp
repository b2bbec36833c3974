// Which stopped downloads a folder holds that downloading again would
// continue: what the program offers to continue when it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dltest::Reply;
using dltest::Request;

// 300,000 bytes in all and a cut at 120,000: a broken fetch keeps the first 120,000, and
// continuing it must ask for "bytes=120000-".
const std::string kContent = dltest::patternedContent(300 * 1000, 's');
constexpr std::size_t kCut = 120 * 1000;
constexpr uid_t kOtherUser = 65534;  // "nobody"

// Each test gets its own server, shared-mode folder and options. A test calls stopOne to leave a
// part behind, then looks at the folder with findStoppedDownloads. The server's threads read
// `broken` through answer(), so every access to it takes the mutex.
class StoppedDownloads : public testing::Test {
  protected:
    StoppedDownloads() {
        // With no retries one cut reply ends the download, so stopOne can count on exactly kCut
        // bytes being kept.
        options.maxRetries = 0;
        // Shared like /tmp, where others can plant parts under any name.
        fs::permissions(folder.path(), fs::perms::all | fs::perms::sticky_bit);
    }

    // Runs on a server's connection thread. The ETag is the same in every reply, so a later
    // request with If-Range "v1" gets the rest and not the whole content.
    Reply answer(const Request& request) {
        std::lock_guard lock(mutex);
        Reply reply = dltest::serveContent(request, kContent, "\"v1\"");
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"named.iso\"");
        if (broken) {
            // Only the sending stops early. Content-Length still announces the whole body, which
            // is how the client can tell that the reply broke.
            reply.cutAfter = kCut;
        }
        return reply;
    }

    download::Result fetch(const fs::path& to, bool isBroken) {
        {
            // The lock ends with this block, before the download starts: answer() takes the same
            // mutex on another thread, and holding it here would leave both waiting for good.
            std::lock_guard lock(mutex);
            broken = isBroken;
        }
        dltest::RecordingObserver observer;
        return download::downloadToFile(server.url("/big.bin"), to, observer, options);
    }

    // A download to `to` that breaks and keeps its part; the part's path.
    fs::path stopOne(const fs::path& to) {
        // The names from before the download tell the new part from one an earlier call left, as
        // when a test stops two downloads in the same folder.
        const auto names = folder.names();
        const auto result = fetch(to, true);
        EXPECT_EQ(result.keptBytes(), kCut) << result.message();
        for (const auto& name : folder.names()) {
            if (name.ends_with(".part") && !names.contains(name)) {
                return folder / name;
            }
        }
        // ADD_FAILURE does not end the test, so the caller goes on with an empty path.
        ADD_FAILURE() << "no part was kept";
        return {};
    }

    // The mutex and flag stand before the server because members are destroyed in reverse order:
    // the server joins its threads while what they use still exists.
    std::mutex mutex;
    bool broken = false;
    dltest::TestServer server{[this](const Request& r, int) { return answer(r); }};
    dltest::TempFolder folder;
    download::Options options;
};

// What is found is what downloading again continues: the same address to
// the folder, or to the name typed in it, asks only for the rest.
TEST_F(StoppedDownloads, APartOfThePersonsOwnIsFoundAsDownloadingAgainWouldContinueIt) {
    const struct {
        const char* name;
        bool typed;
    } cases[] = {{"downloaded into the folder", false}, {"downloaded to a typed name", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path to = c.typed ? folder / "typed.bin" : folder.path();
        const fs::path part = stopOne(to);
        const std::string bytes = dltest::readFile(part);
        const auto names = folder.names();

        const auto found = download::findStoppedDownloads(folder.path());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].address, server.url("/big.bin"));
        EXPECT_EQ(found[0].name, c.typed ? "typed.bin" : "named.iso");
        EXPECT_EQ(found[0].nameTyped, c.typed);
        EXPECT_EQ(found[0].already, kCut);
        EXPECT_EQ(found[0].total, kContent.size());
        EXPECT_EQ(download::findStoppedDownloads(folder.path()), found) << "the same each time";
        EXPECT_EQ(folder.names(), names) << "looking changes nothing";
        EXPECT_TRUE(dltest::readFile(part) == bytes) << "looking changes nothing";

        const auto asked = server.requests().size();
        // The destination has to be named as it was the first time: the file's path if the name
        // was typed, else the folder itself.
        const fs::path again = found[0].nameTyped ? folder / found[0].name : folder.path();
        const auto result = fetch(again, false);
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_TRUE(dltest::readFile(folder / found[0].name) == kContent);
        // Exactly one more request, so the download went on at once without first asking for
        // anything from the start.
        ASSERT_EQ(server.requests().size(), asked + 1);
        EXPECT_EQ(server.requests().back().header("range"), "bytes=" + std::to_string(kCut) + "-");
        EXPECT_TRUE(download::findStoppedDownloads(folder.path()).empty());
        // The finished file goes, so that the next case begins without it.
        fs::remove(folder / found[0].name);
    }
}

// Only what a download would take up is found, as the shared-folder rules
// have it; a part refused is left as it was.
TEST_F(StoppedDownloads, APartADownloadWouldNotTakeUpIsNotFound) {
    // Lives outside the table so that the locking case can set it by reference and the loop can
    // close it after the check.
    int holder = -1;
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void(const fs::path& part)> plant;
    } cases[] = {
        {"the part belongs to another user", true,
         [](const fs::path& part) { ASSERT_EQ(::chown(part.c_str(), kOtherUser, kOtherUser), 0); }},
        {"others may write the part", false,
         [](const fs::path& part) { fs::permissions(part, fs::perms::all); }},
        {"the part has a second name", false,
         [this](const fs::path& part) { fs::create_hard_link(part, folder / "another name"); }},
        {"the part is a link to a file of the person's", false,
         [this](const fs::path& part) {
             // The bytes stay whole under the other name, so the link is the one thing that
             // differs from a part that would be found.
             fs::rename(part, folder / "elsewhere");
             fs::create_symlink(folder / "elsewhere", part);
         }},
        {"a running download holds the part", false,
         [&holder](const fs::path& part) {
             // flock belongs to the open file, not the process, so this lock also shuts out
             // another open of the part made by this same test.
             holder = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(::flock(holder, LOCK_EX), 0);
         }},
        {"the part's record is torn", false,
         [](const fs::path& part) { fs::resize_file(part, fs::file_size(part) - 1); }},
        {"the part is older than the sweep lets parts get", false,
         [](const fs::path& part) {
             fs::last_write_time(part,
                                 fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue;  // only root can make another user's file
        }
        const fs::path part = stopOne(folder.path());
        c.plant(part);
        // Taken after planting, so that names the case added, such as the second hard link, must
        // still be there too.
        const auto names = folder.names();
        EXPECT_TRUE(download::findStoppedDownloads(folder.path()).empty());
        EXPECT_EQ(folder.names(), names) << "what was planted is left alone";
        // Closing the descriptor gives up the lock, and the exchange back to -1 keeps later cases
        // from closing it again.
        if (holder >= 0) {
            ::close(std::exchange(holder, -1));
        }
        // Empties the folder for the next case. Removing a symbolic link leaves its target, but
        // "elsewhere" is in the list under its own name and goes as well.
        for (const auto& name : folder.names()) {
            fs::remove(folder / name);
        }
    }
}

// A part is found by the way its destination was named: one kept for
// another spelling of the folder would not be continued by the folder.
TEST_F(StoppedDownloads, APartKeptForAnotherSpellingOfTheFolderIsNotFound) {
    // The link lies in the folder and points back to it, so the part lands in the same directory
    // either way and only the spelling of the path differs.
    fs::create_directory_symlink(folder.path(), folder / "link");
    stopOne(folder / "link");
    EXPECT_TRUE(download::findStoppedDownloads(folder.path()).empty());
    EXPECT_EQ(download::findStoppedDownloads(folder / "link").size(), 1u);
}

TEST_F(StoppedDownloads, TheMostRecentComesFirst) {
    stopOne(folder / "older.bin");
    const fs::path newer = stopOne(folder / "newer.bin");
    // Two parts made in quick succession could have nearly the same time; five seconds forward
    // makes the order certain.
    fs::last_write_time(newer, fs::last_write_time(newer) + std::chrono::seconds(5));
    const auto found = download::findStoppedDownloads(folder.path());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "newer.bin");
    EXPECT_EQ(found[1].name, "older.bin");
    // Both parts come from one address, so their identities cannot rest on the address alone.
    EXPECT_NE(found[0].identity, found[1].identity);
}

}  // namespace
