// What ordinary servers do: logins, cookies along redirects, names they give
// to files, addresses as people paste them.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "download/download.h"
#include "test_logins.h"
#include "test_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dltest::Reply;
using dltest::Request;
using download::Failure;

const std::string kContent = dltest::patternedContent(64 * 1024, 'w');

Reply redirect(const std::string& location,
               std::vector<std::pair<std::string, std::string>> headers = {}) {
    Reply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headers = std::move(headers);
    reply.headers.emplace_back("Location", location);
    return reply;
}

Reply refused(int status, const std::string& reason,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    Reply reply;
    reply.status = status;
    reply.reason = reason;
    reply.headers = std::move(headers);
    return reply;
}

Reply file(const std::string& content = kContent,
           std::vector<std::pair<std::string, std::string>> headers = {}) {
    Reply reply;
    reply.headers = std::move(headers);
    reply.body = content;
    return reply;
}

// An environment variable set for one test, as it was afterwards.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct LoginRow {
    const char* name;
    std::optional<download::Login> login;
    Failure kind;
};

// A password with what an address would take apart in it.
const download::Login kRightLogin{"ann", "s3:c@r/et"};

const LoginRow kLoginRows[] = {
    {"none given", std::nullopt, Failure::LoginNeeded},
    {"a wrong password", download::Login{"ann", "wrong"}, Failure::LoginRefused},
    {"the right one", kRightLogin, Failure::None},
};

class RealWeb : public testing::Test {
  protected:
    download::Result fetch(const std::string& url, const fs::path& destination) {
        return download::downloadToFile(url, destination, observer, options);
    }

    dltest::TempFolder folder;
    dltest::RecordingObserver observer;
    download::Options options;
};

TEST_F(RealWeb, ADigestLoginIsAnswered) {
    dltest::TestServer server([](const Request& r, int) {
        if (dltest::digestLoginAnswers(r, "ann", "s3cret")) {
            return file();
        }
        return refused(401, "Unauthorized",
                       {{"WWW-Authenticate",
                         "Digest realm=\"files\", qop=\"auth\", nonce=\"n0nce\", algorithm=MD5"}});
    });
    const std::string url = "http://ann:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/f";
    const auto result = fetch(url, folder / "f.bin");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(dltest::readFile(folder / "f.bin"), kContent);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("authorization").find("s3cret"), std::string::npos)
            << "a Digest login never sends the password itself";
    }
}

// A server that wants a login says who asks and for what, so that the
// person can be asked; the login given then goes with the address.
TEST_F(RealWeb, AServerThatWantsALoginIsToldAndTakesTheOneGiven) {
    const struct {
        const char* name;
        const char* challenge;
        bool (*answers)(const Request&, const std::string&, const std::string&);
    } schemes[] = {
        {"Basic", "Basic realm=\"Team files\"", dltest::basicLoginAnswers},
        {"Digest", "Digest realm=\"Team files\", qop=\"auth\", nonce=\"n0nce\", algorithm=MD5",
         dltest::digestLoginAnswers},
    };
    for (const auto& scheme : schemes) {
        dltest::TestServer server([&](const Request& r, int) {
            return scheme.answers(r, kRightLogin.user, kRightLogin.password)
                       ? file()
                       : refused(401, "Unauthorized", {{"WWW-Authenticate", scheme.challenge}});
        });
        const std::string url = server.url("/f");
        for (const auto& row : kLoginRows) {
            SCOPED_TRACE(std::string(scheme.name) + ", " + row.name);
            options.login = row.login;
            const auto result = fetch(url, folder / "f.bin");
            ASSERT_EQ(result.kind(), row.kind) << result.message();
            if (result.ok()) {
                EXPECT_EQ(dltest::readFile(folder / "f.bin"), kContent);
                fs::remove(folder / "f.bin");
                continue;
            }
            EXPECT_EQ(result.message(), row.kind == Failure::LoginNeeded
                                            ? "The server 127.0.0.1 asks for a user name and "
                                              "password."
                                            : "The server 127.0.0.1 did not accept the user name "
                                              "and password.");
            ASSERT_TRUE(result.loginAsked().has_value());
            EXPECT_EQ(result.loginAsked()->server, "127.0.0.1");
            EXPECT_EQ(result.loginAsked()->realm, "Team files");
            EXPECT_FALSE(result.loginAsked()->proxy);
            EXPECT_EQ(result.loginAsked()->address, url);
            EXPECT_TRUE(folder.names().empty());
        }
    }
}

// A login given for the address's server never goes to a server its
// redirects lead to; where that one asks, it is asked for by its own address.
TEST_F(RealWeb, ALoginIsAskedForByTheServerThatWantsIt) {
    dltest::TestServer server([](const Request& r, int) {
        const std::string host = r.header("host");
        if (host.starts_with("127.0.0.1")) {
            return redirect("http://localhost" + host.substr(host.find(':')) + "/file");
        }
        return dltest::basicLoginAnswers(r, "bob", "other")
                   ? file()
                   : refused(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"b\""}});
    });
    options.login = kRightLogin;
    const auto asked = fetch(server.url("/start"), folder / "f.bin");
    ASSERT_EQ(asked.kind(), Failure::LoginNeeded) << asked.message();
    ASSERT_TRUE(asked.loginAsked().has_value());
    EXPECT_EQ(asked.loginAsked()->server, "localhost");
    const std::string redirected = server.url("/file", "localhost");
    EXPECT_EQ(asked.loginAsked()->address, redirected);
    for (const auto& request : server.requests()) {
        if (request.header("host").starts_with("localhost")) {
            EXPECT_EQ(request.header("authorization"), "") << "the login went to another host";
        }
    }

    options.login = download::Login{"bob", "other"};
    const auto saved = fetch(asked.loginAsked()->address, folder / "f.bin");
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(dltest::readFile(folder / "f.bin"), kContent);
}

// A proxy that wants a login is told as one, also where it refuses to open a
// tunnel to an https:// server, and its login goes to it alone.
TEST_F(RealWeb, AProxyThatWantsALoginIsToldAndTakesTheOneGiven) {
    dltest::TestServer proxy([](const Request& r, int) {
        const std::string given = r.header("proxy-authorization");
        Request asProxy = r;
        asProxy.headers["authorization"] = given;
        if (!dltest::basicLoginAnswers(asProxy, kRightLogin.user, kRightLogin.password)) {
            return refused(407, "Proxy Authentication Required",
                           {{"Proxy-Authenticate", "Basic realm=\"Office proxy\""}});
        }
        return r.target == "http://files.example/f" ? file() : refused(400, "Bad Request");
    });
    const ScopedEnvironment httpProxy("http_proxy", proxy.url("").c_str());
    const ScopedEnvironment httpsProxy("https_proxy", proxy.url("").c_str());
    const ScopedEnvironment noProxy("no_proxy", nullptr);
    const ScopedEnvironment noProxyUpper("NO_PROXY", nullptr);
    for (const char* url : {"http://files.example/f", "https://files.example/f"}) {
        for (const auto& row : kLoginRows) {
            if (std::string_view(url).starts_with("https") && row.kind == Failure::None) {
                continue;  // a tunnel this proxy cannot open
            }
            SCOPED_TRACE(std::string(url) + ", " + row.name);
            options.proxyLogin = row.login;
            const auto result = fetch(url, folder / "f.bin");
            ASSERT_EQ(result.kind(), row.kind) << result.message();
            if (result.ok()) {
                EXPECT_EQ(dltest::readFile(folder / "f.bin"), kContent);
                continue;
            }
            ASSERT_TRUE(result.loginAsked().has_value());
            EXPECT_TRUE(result.loginAsked()->proxy);
            EXPECT_EQ(result.loginAsked()->server, "127.0.0.1");
            EXPECT_EQ(result.loginAsked()->realm, "Office proxy");
            EXPECT_EQ(result.loginAsked()->address, url);
            EXPECT_TRUE(result.message().starts_with("The proxy server 127.0.0.1 "))
                << result.message();
        }
    }
    for (const auto& request : proxy.requests()) {
        EXPECT_EQ(request.header("authorization"), "") << "the proxy's login went to the server";
    }
    EXPECT_EQ(proxy.requests().size(), 8u) << "a login wanted is asked for, never retried";
}

TEST_F(RealWeb, ALoginAndCookiesGoOnlyWhereTheyBelong) {
    // The first hop asks for a login and sets a session cookie that the second
    // requires; the third is another host name, which must get neither.
    dltest::TestServer server([](const Request& r, int) {
        const int port = std::stoi(r.header("host").substr(r.header("host").find(':') + 1));
        if (r.target == "/start") {
            return r.header("authorization").empty()
                       ? refused(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"x\""}})
                       : redirect("/next", {{"Set-Cookie", "session=abc; Path=/"}});
        }
        if (r.target == "/next") {
            return r.header("cookie") == "session=abc"
                       ? redirect("http://localhost:" + std::to_string(port) + "/file")
                       : refused(403, "Forbidden");
        }
        return file();
    });
    const std::string url = "http://ann:pw@127.0.0.1:" + std::to_string(server.port()) + "/start";
    const auto result = fetch(url, folder / "f.bin");
    ASSERT_TRUE(result.ok()) << result.message();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].header("authorization"), "Basic YW5uOnB3");
    EXPECT_EQ(requests[2].header("cookie"), "session=abc");
    EXPECT_EQ(requests[3].target, "/file");
    EXPECT_EQ(requests[3].header("authorization"), "") << "the login went to another host";
    EXPECT_EQ(requests[3].header("cookie"), "") << "the cookie went to another host";
    EXPECT_EQ(folder.names(), std::set<std::string>{"f.bin"}) << "no cookie file is written";
}

// Into a folder, the server's answer names the file.
TEST_F(RealWeb, TheServerNamesTheFile) {
    const struct {
        const char* name;
        const char* path;
        std::vector<std::pair<std::string, std::string>> headers;
        const char* savedAs;
    } cases[] = {
        {"filename* in UTF-8 wins over filename",
         "/download?id=7",
         {{"Content-Disposition",
           "attachment; filename=\"resume.pdf\"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf"}},
         "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"a quoted filename with an escaped quote",
         "/download?id=7",
         {{"Content-Disposition", R"(attachment; filename="the \"best\" report.pdf")"}},
         "the \"best\" report.pdf"},
        {"a path in a server-sent name keeps only its last part",
         "/download",
         {{"Content-Disposition", "attachment; filename=\"../../etc/profile\""}},
         "profile"},
        {"a leading dot in a server-sent name is dropped",
         "/download",
         {{"Content-Disposition", "attachment; filename=\".bashrc\""}},
         "bashrc"},
        {"an overlong server-sent name is shortened, keeping its extension",
         "/download",
         {{"Content-Disposition", "attachment; filename=\"" + std::string(400, 'n') + ".iso\""}},
         nullptr},
        {"a redirect names the file by where it ends", "/releases/latest", {}, "tool-1.2.tar.gz"},
        {"no name at all gives the plain name", "/", {}, "download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dltest::TestServer named([&](const Request& r, int) {
            return r.target == "/releases/latest" ? redirect("/files/tool-1.2.tar.gz")
                                                  : file(kContent, c.headers);
        });
        dltest::TempFolder into;
        download::Result result =
            download::downloadToFile(named.url(c.path), into.path(), observer, options);
        ASSERT_TRUE(result.ok()) << result.message();
        const std::string expected =
            c.savedAs != nullptr ? c.savedAs : std::string(251, 'n') + ".iso";
        EXPECT_EQ(result.savedTo(), into / expected);
        EXPECT_EQ(into.names(), std::set<std::string>{expected});
    }
}

TEST_F(RealWeb, AFolderNeverLosesAFileToANewOne) {
    dltest::TestServer server([](const Request& r, int) {
        return file(r.target, {{"Content-Disposition", "attachment; filename=\"report.tar.gz\""}});
    });
    fs::create_directory(folder / "report.tar (2).gz");  // anything by that name counts as taken
    for (const char* path : {"/first", "/second", "/third"}) {
        const download::Result result = fetch(server.url(path), folder.path());
        ASSERT_TRUE(result.ok()) << result.message();
        // The window names the file as it will be saved, numbered if need be.
        EXPECT_EQ(observer.savingAs(), result.savedTo().string());
    }
    EXPECT_EQ(dltest::readFile(folder / "report.tar.gz"), "/first");
    EXPECT_EQ(dltest::readFile(folder / "report (1).tar.gz"), "/second");
    EXPECT_EQ(dltest::readFile(folder / "report (2).tar.gz"), "/third");
}

// A name as long as the folder takes leaves no room for " (1)": the stem
// gives way, or, when all after an early dot looks like an extension, that.
TEST_F(RealWeb, ANumberedNameFitsTheFolder) {
    for (const std::string& served :
         {std::string(251, 'n') + ".iso", "v." + std::string(253, 'e')}) {
        SCOPED_TRACE(served);
        dltest::TestServer server([&](const Request& r, int) {
            return file(r.target,
                        {{"Content-Disposition", "attachment; filename=\"" + served + "\""}});
        });
        dltest::TempFolder into;
        ASSERT_TRUE(fetch(server.url("/first"), into.path()).ok());
        const auto second = fetch(server.url("/second"), into.path());
        ASSERT_TRUE(second.ok()) << second.message();
        const std::string numbered = second.savedTo().filename().string();
        EXPECT_LE(numbered.size(), 255u);
        EXPECT_NE(numbered.find(" (1)"), std::string::npos) << numbered;
        EXPECT_EQ(dltest::readFile(into / served), "/first");
        EXPECT_EQ(dltest::readFile(second.savedTo()), "/second");
    }
}

TEST_F(RealWeb, TwoDownloadsAtOnceIntoOneFolderKeepBoth) {
    // Each answer waits until both requests have arrived, so the two saves overlap.
    std::mutex mutex;
    std::condition_variable arrived;
    int asked = 0;
    const auto answerWhenBothAsked = [&](const std::string& content) {
        std::unique_lock lock(mutex);
        ++asked;
        arrived.notify_all();
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return asked == 2; });
        return file(content);
    };
    dltest::TestServer first([&](const Request&, int) { return answerWhenBothAsked("one"); });
    dltest::TestServer second([&](const Request&, int) { return answerWhenBothAsked("two"); });
    auto a = std::async(std::launch::async, [&] {
        dltest::RecordingObserver own;
        return download::downloadToFile(first.url("/same.txt"), folder.path(), own, options);
    });
    auto b = std::async(std::launch::async, [&] {
        dltest::RecordingObserver own;
        return download::downloadToFile(second.url("/same.txt"), folder.path(), own, options);
    });
    ASSERT_TRUE(a.get().ok());
    ASSERT_TRUE(b.get().ok());
    const std::set<std::string> contents{dltest::readFile(folder / "same.txt"),
                                         dltest::readFile(folder / "same (1).txt")};
    EXPECT_EQ(contents, (std::set<std::string>{"one", "two"}));
}

TEST_F(RealWeb, TypedAddressesAreSentAsBrowsersSendThem) {
    dltest::TestServer server([](const Request&, int) { return file(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(fetch(base + "/a b.txt", folder.path()).ok());
    ASSERT_TRUE(fetch(base + "/caf\xC3\xA9/\xE6\x97\xA5.txt?q=\xC3\xA9#a part", folder / "x").ok());
    const auto requests = server.requests();
    EXPECT_EQ(requests[0].target, "/a%20b.txt");
    EXPECT_EQ(requests[1].target, "/caf%c3%a9/%e6%97%a5.txt?q=%c3%a9");
    EXPECT_TRUE(fs::exists(folder / "a b.txt")) << "the name is the decoded one";

    const auto blank = fetch(" " + base + "/a.txt", folder / "y");
    EXPECT_EQ(blank.kind(), Failure::BadAddress);
    EXPECT_EQ(blank.message(),
              "The address starts or ends with a blank; remove the blanks and try again.");
    EXPECT_EQ(fetch(base + "/a.txt\t", folder / "y").kind(), Failure::BadAddress);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RealWeb, AnInternationalHostNameIsLookedUpInItsAsciiForm) {
    // The server is made inside the namespace's process, so that the process
    // is forked while the test has no other thread that could hold a lock.
    const auto host = dltest::inPrivateMounts([&]() -> std::string {
        dltest::writeFile(folder / "hosts", "127.0.0.1 xn--bcher-kva.test\n");
        if (::mount((folder / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
            return "skip";
        }
        dltest::TestServer server([](const Request&, int) { return file(); });
        const std::string port = std::to_string(server.port());
        const auto result = fetch(
            "http://b\xC3\xBC"
            "cher.test:" +
                port + "/f",
            folder / "f");
        if (!result.ok()) {
            return result.message();
        }
        const std::string sent = server.requests().at(0).header("host");
        return sent == "xn--bcher-kva.test:" + port ? "sent in ASCII" : sent;
    });
    if (!host || *host == "skip") {
        GTEST_SKIP() << "needs root for a mount namespace";
    }
    EXPECT_EQ(*host, "sent in ASCII");
}

}  // namespace
