// Where a download lands: a folder takes the address's last segment as the
// name, and folder problems are told before anything is fetched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using download::Failure;

const std::string kBody = "report body";

class Destination : public testing::Test {
  protected:
    dltest::TestServer server{[](const dltest::Request&, int) {
        dltest::Reply reply;
        reply.body = kBody;
        return reply;
    }};
    dltest::TempFolder folder;
    dltest::RecordingObserver observer;
};

struct FolderCase {
    const char* name;
    const char* path;         // on the server
    const char* destination;  // inside the test folder; "" is the folder itself
    const char* savedAs;      // inside the test folder; nullptr: a failure
    Failure failure;
    const char* messagePart;
};

TEST_F(Destination, FolderRules) {
    fs::create_directory(folder / "sub");
    dltest::writeFile(folder / "plain-file", "in the way");
    const FolderCase cases[] = {
        {"an existing folder takes the decoded last segment", "/dl/report%20final.txt", "",
         "report final.txt", Failure::None, ""},
        {"a folder given with a trailing slash works the same", "/dl/a.bin", "sub/", "sub/a.bin",
         Failure::None, ""},
        {"a file path is used as given", "/dl/a.bin", "sub/chosen.name", "sub/chosen.name",
         Failure::None, ""},
        {"a folder named like the file is not replaced", "/dl/sub", "", nullptr,
         Failure::DestinationIsFolder, "sub is a folder."},
        {"an encoded slash in the last segment is refused", "/dl/a%2Fb", "", nullptr,
         Failure::DestinationIsFolder, "does not end in a file name"},
        {"an address ending in a slash gives no name", "/dl/", "", nullptr,
         Failure::DestinationIsFolder, "does not end in a file name"},
        {"an encoded dot-dot is refused", "/dl/%2E%2E", "", nullptr, Failure::DestinationIsFolder,
         "does not end in a file name"},
        {"an encoded NUL is refused", "/dl/a%00b", "", nullptr, Failure::DestinationIsFolder,
         "does not end in a file name"},
        {"an encoded newline or escape is refused", "/dl/a%0Ab%1B", "", nullptr,
         Failure::DestinationIsFolder, "does not end in a file name"},
        {"a missing folder is named", "/dl/a.bin", "missing/a.bin", nullptr, Failure::FolderMissing,
         "missing does not exist."},
        {"a missing folder with a trailing slash is named", "/dl/a.bin", "missing/", nullptr,
         Failure::FolderMissing, "missing/ does not exist."},
        {"a file where the folder should be is told", "/dl/a.bin", "plain-file/a.bin", nullptr,
         Failure::FolderMissing, "plain-file is not a folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t requestsBefore = server.requests().size();
        // What the window shows while downloading agrees with where the file goes.
        const fs::path announced =
            download::destinationFile(server.url(c.path), folder / c.destination);
        EXPECT_EQ(announced, c.savedAs != nullptr ? folder / c.savedAs : fs::path());
        const auto result =
            download::downloadToFile(server.url(c.path), folder / c.destination, observer);
        if (c.savedAs != nullptr) {
            ASSERT_TRUE(result.ok()) << result.message();
            EXPECT_EQ(result.savedTo(), folder / c.savedAs);
            EXPECT_EQ(dltest::readFile(folder / c.savedAs), kBody);
            fs::remove(folder / c.savedAs);
        } else {
            EXPECT_EQ(result.kind(), c.failure) << result.message();
            EXPECT_NE(result.message().find(c.messagePart), std::string::npos) << result.message();
            EXPECT_EQ(server.requests().size(), requestsBefore) << "connected anyway";
        }
        EXPECT_EQ(folder.names(), (std::set<std::string>{"plain-file", "sub"}));
    }
}

TEST_F(Destination, AFolderThatRefusesNewFilesIsToldBeforeConnecting) {
    // Root may write anywhere permissions allow, so as root use a folder the
    // kernel itself refuses to hold new files in.
    fs::path refusing = folder / "read-only";
    if (::geteuid() == 0) {
        refusing = "/sys";
        if (!fs::is_directory(refusing)) {
            GTEST_SKIP() << "running as root and /sys is missing: no folder refuses root";
        }
    } else {
        fs::create_directory(refusing);
        fs::permissions(refusing, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const auto result =
        download::downloadToFile(server.url("/dl/a.bin"), refusing / "a.bin", observer);
    EXPECT_EQ(result.kind(), Failure::NotAllowedToWrite) << result.message();
    EXPECT_EQ(result.message(), "Writing in the folder " + refusing.string() + " is not allowed.");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Destination, TheSavedFileHasTheUsualPermissionsOfANewFile) {
    const mode_t previous = ::umask(027);
    const auto result =
        download::downloadToFile(server.url("/dl/a.bin"), folder / "a.bin", observer);
    ::umask(previous);
    ASSERT_TRUE(result.ok()) << result.message();
    const auto perms = fs::status(folder / "a.bin").permissions();
    EXPECT_EQ(static_cast<unsigned>(perms & fs::perms::mask), 0640u);
}

}  // namespace
