// How the engine answers each way an HTTP server can behave or misbehave. Every
// row starts with an older file at the destination: a success must replace it
// whole, a failure must leave it as it was and nothing else in the folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "download/download.h"
#include "test_server.h"
#include "test_support.h"

namespace {

using dltest::Reply;
using dltest::Request;
using download::Failure;

// Its 262144 bytes fit inside the first range, bytes=0-1048575, so a row that needs more than one
// request for it does so because of the server's answers, not its length.
const std::string kContent = dltest::patternedContent(256 * 1024, 'a');
// As long as kContent, so a length check cannot tell the two apart: a file spliced from both
// versions shows only when the bytes are compared.
const std::string kChanged = dltest::patternedContent(256 * 1024, 'b');
// Longer than the range of one slice that a download asks for first.
const std::string kLonger = dltest::patternedContent(download::kMinSliceBytes + 300 * 1024, 'l');
const std::string kOldFile = "the file that was there before";
const std::string kDate = "Tue, 15 Nov 1994 08:12:31 GMT";
constexpr std::size_t kCut = 100000;

Reply cut(Reply reply, std::size_t after = kCut) {
    reply.cutAfter = after;
    return reply;
}

// The error page is a body like any other, so an engine that saved whatever arrived would replace
// the old file with it and fail the row.
Reply status(int code, const std::string& reason,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    Reply reply;
    reply.status = code;
    reply.reason = reason;
    reply.headers = std::move(headers);
    reply.body = "<html><body>" + reason + "</body></html>";
    return reply;
}

// A 206 carrying count bytes of content from offset on, as a server that caps
// its ranges or ignores If-Range would send them.
Reply partial(const std::string& content, const std::string& etag, std::size_t from,
              std::size_t count) {
    Reply reply;
    reply.status = 206;
    reply.reason = "Partial Content";
    // Content-Range names its last byte, hence the minus one: from 100000 and count 50 give bytes
    // 100000-100049/262144. The count must be at least 1. Content-Range stays last because a case
    // further down overwrites it through headers.back().
    reply.headers = {
        {"ETag", etag},
        {"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(from + count - 1) +
                              "/" + std::to_string(content.size())}};
    reply.body = content.substr(from, count);
    return reply;
}

using Requests = std::vector<Request>;
using Check = std::function<void(const Requests&, const dltest::RecordingObserver&)>;

// The handler plays the server, and its second argument counts the requests from 0, so i == 0
// picks the first answer. The other fields say how the download must end and exactly how many
// requests it takes, redirects and retries included.
struct HttpCase {
    const char* name;
    dltest::Handler server;
    std::optional<std::string> saved;  // the file's content on success; nullopt: a failure
    // Looked at only when saved is nullopt, as is messagePart. An empty saved string still means
    // success, with an empty file.
    Failure failure = Failure::None;
    std::string messagePart;
    std::size_t requests = 1;
    Check alsoCheck = nullptr;
};

const HttpCase kCases[] = {
    {"A file arrives byte for byte",
     [](const Request& r, int) { return dltest::serveContent(r, kContent, "\"v1\""); }, kContent,
     Failure::None, "", 1, nullptr},
    {"An empty file is saved empty", [](const Request&, int) { return Reply{}; }, "", Failure::None,
     "", 1, nullptr},
    {"An empty file that offers ranges has none, and is asked for whole",
     [](const Request& r, int) { return dltest::serveContent(r, "", "\"v1\""); }, "", Failure::None,
     "", 2,
     [](const Requests& requests, const auto&) { EXPECT_EQ(requests[1].header("range"), ""); }},
    {"A file longer than the first range comes in two ranges of one version",
     [](const Request& r, int) { return dltest::serveContent(r, kLonger, "\"v1\""); }, kLonger,
     Failure::None, "", 2,
     [](const Requests& requests, const auto&) {
         EXPECT_EQ(requests[0].header("range"), "bytes=0-1048575");
         EXPECT_EQ(requests[0].header("if-range"), "");
         // kLonger has 1048576 + 307200 = 1355776 bytes, so the second range runs from 1048576 to
         // 1355775. Its end can be known only from the first answer.
         EXPECT_EQ(requests[1].header("range"),
                   "bytes=1048576-" + std::to_string(kLonger.size() - 1));
         EXPECT_EQ(requests[1].header("if-range"), "\"v1\"");
     }},
    {"A redirect is followed to the file",
     [](const Request& r, int i) {
         return i == 0 ? status(302, "Found", {{"Location", "/elsewhere"}})
                       : dltest::serveContent(r, kContent, "\"v1\"");
     },
     kContent, Failure::None, "", 2,
     [](const Requests& requests, const auto&) { EXPECT_EQ(requests[1].target, "/elsewhere"); }},
    {"A redirect loop ends as too many redirects",
     [](const Request&, int) {
         // The address redirects to itself. The 21 requests are the first one and 20 followed
         // redirects; a retry after the failure would push the count higher.
         return status(302, "Found", {{"Location", "/file"}});
     },
     std::nullopt, Failure::TooManyRedirects, "redirected", 21, nullptr},
    {"A redirect to a local file is refused",
     [](const Request&, int) {
         return status(302, "Found", {{"Location", "file:///etc/hostname"}});
     },
     std::nullopt, Failure::UnsupportedProtocol, "not allowed", 1, nullptr},
    {"A 404 with a body is a failure that names the status",
     [](const Request&, int) { return status(404, "Not Found"); }, std::nullopt,
     Failure::ServerAnswered, "The server answered 404 \"Not Found\".", 1, nullptr},
    {"A 500 with a body fails after every retry",
     [](const Request&, int) { return status(500, "Internal Server Error"); }, std::nullopt,
     Failure::ServerAnswered, "The server answered 500 \"Internal Server Error\".", 3,
     [](const Requests&, const auto& observer) {
         const auto retries = observer.retries();
         ASSERT_EQ(retries.size(), 2u);
         EXPECT_EQ(retries[0].wait, std::chrono::milliseconds(5)) << "the first wait";
         EXPECT_EQ(retries[1].wait, std::chrono::milliseconds(10)) << "each wait doubles";
         EXPECT_EQ(retries[1].attempt, 2);
     }},
    {"A 503 followed by the file succeeds",
     [](const Request& r, int i) {
         return i == 0 ? status(503, "Service Unavailable")
                       : dltest::serveContent(r, kContent, "\"v1\"");
     },
     kContent, Failure::None, "", 2,
     [](const Requests&, const auto& observer) {
         ASSERT_EQ(observer.retries().size(), 1u);
         EXPECT_EQ(observer.retries()[0].reason, "The server answered 503 \"Service Unavailable\"");
         EXPECT_EQ(observer.retries()[0].attempt, 1);
         // Equals maxRetries from fastRetries(), not the three requests those retries allow in
         // all.
         EXPECT_EQ(observer.retries()[0].maxAttempts, 2);
         using download::Phase;
         EXPECT_EQ(observer.phases(), (std::vector<Phase>{Phase::Connecting, Phase::Retrying,
                                                          Phase::Connecting, Phase::Receiving}));
     }},
    {"Retry-After is honoured up to its cap",
     [](const Request& r, int i) {
         return i == 0 ? status(429, "Too Many Requests", {{"Retry-After", "1"}})
                       : dltest::serveContent(r, kContent, "\"v1\"");
     },
     kContent, Failure::None, "", 2,
     [](const Requests&, const auto& observer) {
         ASSERT_EQ(observer.retries().size(), 1u);
         // The server asks for 1 second, which maxRetryAfter cuts to 150 ms. The plain back-off
         // would be 5 ms, so this value shows that the header was read as well as capped.
         EXPECT_EQ(observer.retries()[0].wait, std::chrono::milliseconds(150));
     }},
    {"A dropped connection resumes with Range and If-Range",
     [](const Request& r, int i) {
         const Reply whole = dltest::serveContent(r, kContent, "\"v1\"");
         return i == 0 ? cut(whole) : whole;
     },
     kContent, Failure::None, "", 2,
     [](const Requests& requests, const auto& observer) {
         // Bytes 0 to 99999 are kept, so the resume starts at byte 100000. If-Range asks for the
         // rest only if the file is still version v1, and for the whole file otherwise.
         EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(kCut) + "-");
         EXPECT_EQ(requests[1].header("if-range"), "\"v1\"");
         ASSERT_EQ(observer.retries().size(), 1u);
         EXPECT_EQ(observer.retries()[0].reason, "The file arrived incomplete");
     }},
    {"Last-Modified stands in for a weak ETag when resuming",
     [](const Request& r, int i) {
         // HTTP does not allow a weak ETag in If-Range, since it does not promise identical bytes;
         // the date is the only validator left to resume with.
         const Reply whole = dltest::serveContent(r, kContent, "W/\"weak\"", kDate);
         return i == 0 ? cut(whole) : whole;
     },
     kContent, Failure::None, "", 2,
     [](const Requests& requests, const auto&) {
         EXPECT_EQ(requests[1].header("if-range"), kDate);
     }},
    {"Without any validator a broken download starts over instead of resuming",
     [](const Request&, int i) {
         Reply whole;
         // There is no ETag and no date, so nothing could show that a later range belongs to the
         // same file. The 100000 bytes already received have to be dropped and fetched again.
         whole.body = kContent;
         return i == 0 ? cut(whole) : whole;
     },
     kContent, Failure::None, "", 2,
     [](const Requests& requests, const auto&) { EXPECT_EQ(requests[1].header("range"), ""); }},
    {"A server that ignores Range makes the download start over",
     [](const Request&, int i) {
         Reply whole;
         whole.headers = {{"ETag", "\"v1\""}};
         whole.body = kContent;
         // Both answers begin at byte 0 whatever range was asked for. Appending the second to the
         // kept 100000 bytes would give 362144 bytes instead of 262144.
         return i == 0 ? cut(whole) : whole;
     },
     kContent, Failure::None, "", 2,
     [](const Requests& requests, const auto&) { EXPECT_NE(requests[1].header("range"), ""); }},
    {"Content that changed between attempts is fetched whole, never spliced",
     [](const Request& r, int i) {
         // The resume names v1, which no longer matches, so the second answer must bring the new
         // file whole. Keeping the old 100000 bytes would mix the two patterns at the right
         // length.
         return i == 0 ? cut(dltest::serveContent(r, kContent, "\"v1\""))
                       : dltest::serveContent(r, kChanged, "\"v2\"");
     },
     kChanged, Failure::None, "", 2, nullptr},
    {"A 206 for a different range than asked is refused",
     [](const Request& r, int i) {
         if (i == 0) {
             return cut(dltest::serveContent(r, kContent, "\"v1\""));
         }
         Reply wrong = dltest::serveContent(r, kContent, "\"v1\"");
         // Relies on Content-Range being the last header of a ranged reply. The resume asked from
         // byte 100000 and is told 0-99; the engine must give up, although one retry is left.
         wrong.headers.back().second = "bytes 0-99/" + std::to_string(kContent.size());
         return wrong;
     },
     std::nullopt, Failure::Other, "different part", 2, nullptr},
    {"A 206 that stops short of the end is followed by a range for the rest of the same version",
     [](const Request& r, int i) {
         const Reply whole = dltest::serveContent(r, kContent, "\"v1\"");
         // The file comes in three pieces: bytes 0 to 99999, then 100000 to 100049, then the rest.
         // The short 206 is complete in itself, so only its total shows that more is missing.
         return i == 0 ? cut(whole) : i == 1 ? partial(kContent, "\"v1\"", kCut, 50) : whole;
     },
     kContent, Failure::None, "", 3,
     [](const Requests& requests, const auto&) {
         // This is bytes=100050-262143: unlike the resume after a dropped connection, the range
         // names its end.
         EXPECT_EQ(requests[2].header("range"), "bytes=" + std::to_string(kCut + 50) + "-" +
                                                    std::to_string(kContent.size() - 1));
         EXPECT_EQ(requests[2].header("if-range"), "\"v1\"");
     }},
    {"A 206 from another version, despite If-Range, makes the download start over",
     [](const Request& r, int i) {
         if (i == 0) {
             return cut(dltest::serveContent(r, kContent, "\"v1\""));
         }
         // The new version is as long as the old and starts where it was asked to, so its ETag is
         // the only sign that these bytes do not belong after the kept ones.
         return i == 1 ? partial(kChanged, "\"v2\"", kCut, kChanged.size() - kCut)
                       : dltest::serveContent(r, kChanged, "\"v2\"");
     },
     kChanged, Failure::None, "", 3,
     [](const Requests& requests, const auto&) {
         EXPECT_TRUE(dltest::asksFromTheStart(requests[2]))
             << "the retry asks for the file from its start";
     }},
    {"A 206 from a file of another length makes the download start over",
     [](const Request& r, int i) {
         if (i == 0) {
             return cut(dltest::serveContent(r, kContent, "\"v1\""));
         }
         // Here the ETag matches and the total gives the change away: 262148 bytes against the
         // 262144 of the first answer.
         const std::string longer = kContent + "more";
         return i == 1 ? partial(longer, "\"v1\"", kCut, longer.size() - kCut)
                       : dltest::serveContent(r, kContent, "\"v1\"");
     },
     kContent, Failure::None, "", 3, nullptr},
    {"A reason phrase is quoted as the server's words, without escapes or overrides",
     [](const Request&, int) { return status(404, "Not\x1B[2J Fo\xE2\x80\xAEund\r"); },
     std::nullopt, Failure::ServerAnswered, "The server answered 404 \"Not[2J Found\".", 1,
     nullptr},
    {"A 206 longer than its Content-Range is refused, and nothing past its end is written",
     [](const Request& r, int i) {
         if (i == 0) {
             return cut(dltest::serveContent(r, kContent, "\"v1\""));
         }
         Reply overlong = partial(kContent, "\"v1\"", kCut, kContent.size() - kCut);
         // Content-Range announces 162144 bytes and 163144 follow. The announced range has to be
         // the limit, or the extra 1000 would land past the end of the file.
         overlong.body += std::string(1000, 'x');
         return overlong;
     },
     std::nullopt, Failure::Other, "more data than it announced", 2, nullptr},
    {"A 206 to a plain request that covers the whole file is the file",
     [](const Request&, int) { return partial(kContent, "\"v1\"", 0, kContent.size()); }, kContent,
     Failure::None, "", 1, nullptr},
    {"A body short on every attempt fails and leaves nothing",
     [](const Request&, int) {
         Reply shortBody;
         shortBody.body = kContent.substr(0, 1000);
         shortBody.contentLength = 5000;
         return shortBody;
     },
     std::nullopt, Failure::BodyShort, "before the whole file arrived", 3, nullptr},
    {"A stalled transfer fails as stalled after the retries",
     [](const Request&, int) {
         Reply silent;
         silent.body = kContent;
         silent.cutAfter = 1000;
         // Unlike a cut, the connection stays open after 1000 bytes, so the 300 ms stall timeout
         // has to end each of the three attempts; the row takes about a second.
         silent.stallAtCut = true;
         return silent;
     },
     std::nullopt, Failure::Stalled, "Nothing arrived from 127.0.0.1 for 300 ms.", 3, nullptr},
};

// The expected values in the table follow from these options: 3 requests for a server that fails
// each time, waits of 5 and 10 ms, the cap of 150 ms, and the 300 ms named in the stall message.
// Change them together.
download::Options fastRetries() {
    download::Options options;
    options.maxRetries = 2;
    options.firstRetryWait = std::chrono::milliseconds(5);
    options.maxRetryAfter = std::chrono::milliseconds(150);
    options.stallTimeout = std::chrono::milliseconds(300);
    return options;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HttpCase; without it a failing row would be printed as raw bytes.
void PrintTo(const HttpCase& c, std::ostream* out) {
    *out << c.name;
}

class HttpBehaviour : public testing::TestWithParam<HttpCase> {};

TEST_P(HttpBehaviour, SavesOnlyTheWholeRightBody) {
    const HttpCase& c = GetParam();
    dltest::TestServer server(c.server);
    dltest::TempFolder folder;
    const auto destination = folder / "saved.bin";
    dltest::writeFile(destination, kOldFile);
    dltest::RecordingObserver observer;

    const auto result =
        download::downloadToFile(server.url("/file"), destination, observer, fastRetries());

    if (c.saved) {
        EXPECT_TRUE(result.ok()) << result.message();
        EXPECT_EQ(result.savedTo(), destination);
        EXPECT_TRUE(dltest::readFile(destination) == *c.saved) << "content differs";
        // The last progress report must equal the final size, so bytes dropped by a restart may
        // not stay in the count.
        EXPECT_EQ(observer.lastReceived(), c.saved->size());
    } else {
        EXPECT_EQ(result.kind(), c.failure) << result.message();
        EXPECT_NE(result.message().find(c.messagePart), std::string::npos) << result.message();
        EXPECT_EQ(dltest::readFile(destination), kOldFile);
    }
    EXPECT_EQ(folder.names(), std::set<std::string>{"saved.bin"});
    const auto requests = server.requests();
    // An assertion, not an expectation: on a wrong count the test stops here, before alsoCheck
    // indexes requests that never came.
    ASSERT_EQ(requests.size(), c.requests);
    if (c.alsoCheck) {
        c.alsoCheck(requests, observer);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique, so the rows' sentences cannot be used as they stand.
std::string testName(const testing::TestParamInfo<HttpCase>& info) {
    return dltest::rowName(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Server, HttpBehaviour, testing::ValuesIn(kCases), testName);

// Whatever a server asks for, the wait stays within the cap, and a value that
// makes no sense falls back to the usual back-off.
// Servers that send what no server should: the download ends cleanly, with
// nothing left behind, and (in the sanitizer build) nothing touched that is
// not the engine's.
TEST(Misbehaving, ServersEndCleanly) {
    const struct {
        const char* name;
        dltest::Handler server;
        Failure failure;
        const char* messagePart;
    } cases[] = {
        {"a header far larger than any server needs",
         [](const Request&, int) {
             Reply reply;
             reply.headers = {{"X-Padding", std::string(1024 * 1024, 'h')}};
             reply.body = "body";
             return reply;
         },
         Failure::Other, "too large to take in"},
        {"a body without end and without a length, until the person cancels",
         [](const Request&, int) {
             Reply reply;
             reply.body = dltest::patternedContent(64 * 1024, 'e');
             reply.endless = true;
             return reply;
         },
         Failure::Cancelled, "cancelled"},
        {"a 206 that claims a range past the end of its file",
         [](const Request&, int) {
             Reply reply = partial(kContent, "\"v1\"", 0, kContent.size());
             // The start, 0, is right, but the claimed end lies far past the claimed total of 10,
             // and that contradiction is what must be refused.
             reply.headers.back().second = "bytes 0-999999999999/10";
             return reply;
         },
         Failure::Other, "different part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::TestServer server(c.server);
        dltest::TempFolder folder;
        dltest::writeFile(folder / "saved.bin", kOldFile);
        dltest::RecordingObserver observer;
        // Nothing on the server's side ends the endless body, so this limit does. At 4 MiB it is
        // far above the bodies of the other two rows, which never reach it.
        observer.stopAfterBytes = 4 * 1024 * 1024;
        const auto result = download::downloadToFile(server.url("/file"), folder / "saved.bin",
                                                     observer, fastRetries());
        EXPECT_EQ(result.kind(), c.failure) << result.message();
        EXPECT_NE(result.message().find(c.messagePart), std::string::npos) << result.message();
        EXPECT_EQ(dltest::readFile(folder / "saved.bin"), kOldFile);
        EXPECT_EQ(folder.names(), std::set<std::string>{"saved.bin"});
    }
}

// Each row answers the first request with 503 and the given Retry-After, then serves the file. A
// wait of 150 ms means the value was taken and capped, 5 ms that the ordinary first back-off was
// used.
TEST(RetryAfter, StaysWithinItsCapAtTheExtremes) {
    // The second value is the largest signed 64-bit number: turned into milliseconds before the
    // cap is applied, it would overflow. The third does not fit in 64 bits at all and counts as
    // senseless. A future date is capped like a long delay; a past one leaves the back-off.
    const struct {
        const char* value;
        std::chrono::milliseconds wait;
    } cases[] = {
        {"1", std::chrono::milliseconds(150)},
        {"9223372036854775807", std::chrono::milliseconds(150)},
        {"99999999999999999999999999", std::chrono::milliseconds(5)},
        {"-1", std::chrono::milliseconds(5)},
        {"0", std::chrono::milliseconds(5)},
        {"Fri, 31 Dec 9999 23:59:59 GMT", std::chrono::milliseconds(150)},
        {"Sun, 06 Nov 1994 08:49:37 GMT", std::chrono::milliseconds(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Captures c by reference, which holds because the server is destroyed at the end of the
        // same iteration.
        dltest::TestServer server([&](const Request& r, int i) {
            return i == 0 ? status(503, "Service Unavailable", {{"Retry-After", c.value}})
                          : dltest::serveContent(r, kContent, "\"v1\"");
        });
        dltest::TempFolder folder;
        dltest::RecordingObserver observer;
        const auto result = download::downloadToFile(server.url("/file"), folder / "saved.bin",
                                                     observer, fastRetries());
        EXPECT_TRUE(result.ok()) << result.message();
        ASSERT_EQ(observer.retries().size(), 1u);
        EXPECT_EQ(observer.retries()[0].wait, c.wait);
    }
}

}  // namespace
