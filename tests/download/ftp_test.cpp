// One download over FTP from a local pyftpdlib server, when it is installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

// Runs the downloader against a real FTP server on the loopback address. Before each test the
// fixture starts a Python child process that serves a temporary folder, and learns through a pipe
// which port the system gave it. A test then writes files into that folder, builds an address from
// the port, downloads, and compares what was saved or which message came back. Where the Python
// package is missing the tests are skipped, not failed.
extern char** environ;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Serves folder read-only to anonymous users on an ephemeral port and prints the port.
constexpr const char* kServerScript = R"(
import logging, sys
logging.basicConfig(level=logging.ERROR)
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
authorizer = DummyAuthorizer()
authorizer.add_anonymous(sys.argv[1])
FTPHandler.authorizer = authorizer
FTPHandler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()
)";

// The shell's status is 0 only when Python ran and the import worked, so a missing interpreter
// counts as not installed too.
bool pyftpdlibInstalled() {
    return std::system((std::string(kPython) + " -c 'import pyftpdlib' 2>/dev/null").c_str()) == 0;
}

// The server process, stopped when this goes out of scope.
class FtpServer {
  public:
    // Returns once the child has printed its port or ended without doing so. Every failure leaves
    // the port at 0, which SetUp() turns into a failed test.
    explicit FtpServer(const std::filesystem::path& folder) {
        int output[2];
        if (::pipe(output) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        const std::string root = folder.string();
        const char* argv[] = {kPython, "-c", kServerScript, root.c_str(), nullptr};
        const int spawned =
            posix_spawn(&pid_, kPython, &actions, nullptr, const_cast<char**>(argv), environ);
        // The parent must give up its own write end as well: while it stays open, a child that
        // dies before printing would never bring end of file, and the read below would wait
        // forever.
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        // posix_spawn returns the error itself, and after a failure the stored process id is
        // unspecified, so it is reset for the destructor's check.
        if (spawned != 0) {
            pid_ = -1;
            ::close(output[0]);
            return;
        }
        // The stream takes over the descriptor, so fclose() closes the read end too.
        FILE* lines = ::fdopen(output[0], "r");
        // Blocks until the number arrives. The script prints it after its socket is bound, so the
        // port is already the real one; at end of file nothing is converted and the port becomes
        // 0.
        if (std::fscanf(lines, "%d", &port_) != 1) {
            port_ = 0;
        }
        std::fclose(lines);
    }
    // The check matters because kill() with -1 would signal every process this user may signal.
    // Waiting afterwards leaves no zombie behind.
    ~FtpServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would stop and wait for the same process a second time.
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A server serving the folder `served`, which the tests fill as they go.
class Ftp : public testing::Test {
  protected:
    // A skip or a fatal failure here keeps the test body from running, so url() is not reached
    // without a server.
    void SetUp() override {
        if (!pyftpdlibInstalled()) {
            GTEST_SKIP() << "python3-pyftpdlib is not installed, so there is no FTP server to test";
        }
        server_.emplace(served.path());
        ASSERT_NE(server_->port(), 0) << "the FTP server did not start";
    }

    // "ftp://" + login + "127.0.0.1:port" + path.
    std::string url(const std::string& path, const std::string& login = "") const {
        return "ftp://" + login + "127.0.0.1:" + std::to_string(server_->port()) + path;
    }

    dltest::TempFolder served;
    dltest::TempFolder downloads;

  private:
    // Filled only once the package is known to be there. Declared after the folders, so it is
    // destroyed first and the server stops while its folder object still exists.
    std::optional<FtpServer> server_;
};

TEST_F(Ftp, AFileArrivesByteForByte) {
    const std::string content = dltest::patternedContent(200 * 1024, 'f');
    dltest::writeFile(served / "data.bin", content);
    dltest::RecordingObserver observer;
    // The destination is a folder here, so the name data.bin has to come from the address.
    const auto result = download::downloadToFile(url("/data.bin"), downloads.path(), observer);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.savedTo(), downloads / "data.bin");
    // Compared inside EXPECT_TRUE so that a mismatch does not print 200 KiB of content.
    EXPECT_TRUE(dltest::readFile(downloads / "data.bin") == content);
}

// What an FTP server refuses is told in plain words, and nothing is saved.
TEST_F(Ftp, RefusalsAreToldInPlainWords) {
    dltest::writeFile(served / "data.bin", "data");
    const struct {
        const char* name;
        std::string url;
        download::Failure kind;
        const char* message;
    } rows[] = {
        {"a file that is not there", url("/missing.bin"), download::Failure::ServerAnswered,
         "The server has no file at this address."},
        {"a user the server does not know", url("/data.bin", "ann:secret@"),
         download::Failure::LoginRefused,
         "The server 127.0.0.1 did not accept the user name and password."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dltest::RecordingObserver observer;
        const auto result = download::downloadToFile(row.url, downloads / "data.bin", observer);
        EXPECT_EQ(result.kind(), row.kind) << result.message();
        // Only the beginning is fixed; the message may go on after it.
        EXPECT_TRUE(result.message().starts_with(row.message)) << result.message();
        EXPECT_EQ(result.message().find("secret"), std::string::npos) << "the password was shown";
        // The rows share one downloads folder, so anything left by an earlier row would show up
        // here as well.
        EXPECT_TRUE(downloads.names().empty()) << "something was saved";
    }
}

// A range asked for over HTTP would be taken over FTP for the whole file, so
// a download redirected there asks again without one.
TEST_F(Ftp, ARedirectFromHttpFetchesTheWholeFile) {
    const std::string content = dltest::patternedContent(200 * 1024, 'r');
    dltest::writeFile(served / "data.bin", content);
    // The handler below captures this by reference, so it has to be declared before the server and
    // outlive it.
    const std::string target = url("/data.bin");
    dltest::TestServer http([&](const dltest::Request&, int) {
        dltest::Reply moved;
        moved.status = 302;
        moved.reason = "Found";
        moved.headers = {{"Location", target}};
        return moved;
    });

    download::Options options;
    // The file is 200 KiB, more than three times this minimum, so its size alone does not keep it
    // from being fetched in ranges.
    options.minSliceBytes = 64 * 1024;
    dltest::RecordingObserver observer;
    const auto result =
        download::downloadToFile(http.url("/data.bin"), downloads / "data.bin", observer, options);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(dltest::readFile(downloads / "data.bin") == content);
}

}  // namespace
