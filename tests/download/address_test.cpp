// Addresses the engine refuses or cannot reach, and credentials kept out of messages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using download::Failure;

struct RedactCase {
    const char* name;
    const char* url;
    const char* redacted;
};

TEST(RedactCredentials, RemovesOnlyTheUserInfo) {
    const RedactCase cases[] = {
        {"user and password are removed", "http://user:secret@host/path", "http://host/path"},
        {"a user alone is removed", "ftp://user@host:21/a", "ftp://host:21/a"},
        {"a password holding @ is removed whole", "https://u:p@ss@host/", "https://host/"},
        {"an @ in the path is kept", "http://host/a@b", "http://host/a@b"},
        {"an @ in the query is kept", "http://host?mail=a@b", "http://host?mail=a@b"},
        {"an address without credentials is unchanged", "http://host/", "http://host/"},
        {"text without a scheme still loses its credentials", "user:secret@host/x", "host/x"},
        {"a slash too few still loses them", "http:/user:secret@host/x", "http:/host/x"},
        {"a missing colon still loses them", "http//user:secret@host/x", "http//host/x"},
        {"no slashes at all still loses them", "http:user:secret@host", "http:host"},
        {"a backslash typed for a slash still loses them", "http:\\\\u:secret@host",
         "http:\\\\host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(download::redactCredentials(c.url), c.redacted);
    }
}

// Found by fuzzing: removing one login joined the text around it into a new
// "scheme://login@" that a second look would have removed too.
TEST(RedactCredentials, LeavesNothingThatLooksLikeALogin) {
    const std::string joined("ttp:/r:s@/h.o:secret@ho{t\0`@\0x/", 31);
    const std::string once = download::redactCredentials(joined);
    EXPECT_EQ(download::redactCredentials(once), once);
    EXPECT_EQ(once.find("secret"), std::string::npos);
    EXPECT_EQ(
        download::withoutCredentials("see http://a:b@/c@d@host/x"),
        download::withoutCredentials(download::withoutCredentials("see http://a:b@/c@d@host/x")));
}

// Messages quote libcurl's words, which can hold addresses; none may keep a password.
TEST(RedactCredentials, ClearsEveryAddressInsideAMessage) {
    EXPECT_EQ(download::withoutCredentials(
                  "From \"ftp://u:pw@a/x\" to http://v:pw@b:80?q=1@2, not mail@home."),
              "From \"ftp://a/x\" to http://b:80?q=1@2, not mail@home.");
}

struct AddressCase {
    const char* name;
    std::string url;  // "{server}" stands for the test server's host:port
    Failure failure;
    const char* messagePart;
};

TEST(AddressFailures, NameWhatWentWrongWithoutCredentials) {
    dltest::TestServer server([](const dltest::Request&, int) {
        dltest::Reply missing;
        missing.status = 404;
        missing.reason = "Not Found";
        return missing;
    });
    const std::string serverHost = "127.0.0.1:" + std::to_string(server.port());
    // A port bound but never listened on refuses connections, and stays ours
    // for the whole test, so no other program can take it meanwhile.
    const int unlistened = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(unlistened, 0);
    const std::unique_ptr<const int, void (*)(const int*)> closeLater(
        &unlistened, [](const int* fd) { ::close(*fd); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(unlistened, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(unlistened, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int closedPort = ntohs(address.sin_port);
    const AddressCase cases[] = {
        {"an empty address is refused", "", Failure::BadAddress, "The address is empty."},
        {"an address without a protocol is refused", "www.example.com/file", Failure::BadAddress,
         "does not start with a protocol"},
        {"a mistyped address keeps the password out", "http:/user:secret@example.com/f",
         Failure::BadAddress, "does not start with a protocol"},
        {"an unsupported protocol is named", "gopher://user:secret@example.com/",
         Failure::UnsupportedProtocol, "gopher://"},
        {"a malformed address is refused", "http://user:secret@[::1/x", Failure::BadAddress,
         "http://[::1/x"},
        {"an unknown host is named", "http://user:secret@no-such-host.invalid/file",
         Failure::HostNotFound, "The host name no-such-host.invalid could not be found."},
        {"a refused connection is told", "http://127.0.0.1:" + std::to_string(closedPort) + "/f",
         Failure::ConnectionFailed, "Could not connect to 127.0.0.1"},
        {"a server's error answer keeps the password out", "http://user:secret@{server}/f",
         Failure::ServerAnswered, "404 \"Not Found\""},
    };
    dltest::TempFolder folder;
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        if (const auto at = c.url.find("{server}"); at != std::string::npos) {
            c.url.replace(at, 8, serverHost);
        }
        dltest::RecordingObserver observer;
        const auto result = download::downloadToFile(c.url, folder / "file", observer);
        EXPECT_EQ(result.kind(), c.failure) << result.message();
        EXPECT_NE(result.message().find(c.messagePart), std::string::npos) << result.message();
        EXPECT_EQ(result.message().find("secret"), std::string::npos) << result.message();
        EXPECT_TRUE(folder.names().empty());
    }
}

}  // namespace
