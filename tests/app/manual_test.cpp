// The promises page and the manual page say what the program does; here each
// promise a person acts on is checked against the program itself, so the two
// cannot drift apart from it, or from each other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "download/download.h"
#include "download/stop.h"
#include "test_server.h"

namespace fs = std::filesystem;

namespace {

// text with every from replaced by to.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The text a person reads: roff's macros and escapes and Markdown's code
// marks dropped, every run of blanks one space.
std::string ReadableText(const fs::path& document) {
    std::ifstream in(document);
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with('.')) {
            const auto space = line.find(' ');
            line = space == std::string::npos ? "" : line.substr(space + 1);
        }
        text += line + ' ';
    }
    text = Replaced(text, "\\-", "-");
    for (const char* mark : {"\\(ti", "\\(dq", "\\&", "`", "**"}) {
        text = Replaced(text, mark, "");
    }
    std::string spaced;
    for (const char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!blank || (!spaced.empty() && spaced.back() != ' ')) {
            spaced += blank ? ' ' : c;
        }
    }
    return spaced;
}

// The protocols the sentence that begins with one of leads lists: "http,
// https, ftp and file".
std::set<std::string> ListedAfter(const std::string& text,
                                  std::initializer_list<std::string_view> leads) {
    for (const std::string_view lead : leads) {
        const auto at = text.find(std::string(lead) + " ");
        if (at == std::string::npos) {
            continue;
        }
        const auto from = at + lead.size() + 1;
        const auto end = text.find_first_of(";.", from);
        std::istringstream words(Replaced(text.substr(from, end - from), " and ", ", "));
        std::set<std::string> listed;
        std::string word;
        while (std::getline(words >> std::ws, word, ',')) {
            listed.insert(word);
        }
        return listed;
    }
    return {};
}

// Every protocol libcurl might be built with, and a few it never is.
const char* const kProtocols[] = {"http", "https", "ftp",  "ftps",   "file",   "sftp", "scp",
                                  "smb",  "dict",  "ldap", "tftp",   "telnet", "imap", "pop3",
                                  "smtp", "rtsp",  "mqtt", "gopher", "ws",     "wss",  "rtmp"};

bool Refused(const download::Result& result) {
    return result.kind() == download::Failure::UnsupportedProtocol ||
           result.kind() == download::Failure::BadAddress;
}

// A port nothing listens on: an address the program takes fails to connect.
std::string Nowhere(const std::string& protocol) {
    return protocol == "file" ? "file:///nonexistent/veltrane/f.iso"
                              : protocol + "://127.0.0.1:1/f.iso";
}

class Manual : public testing::Test {
  protected:
    download::Result Fetch(const std::string& address) {
        download::Observer quiet;
        download::Options once;
        once.maxRetries = 0;
        return download::downloadToFile(address, folder_ / "f.iso", quiet, once);
    }

    std::set<std::string> Typable() {
        std::set<std::string> taken;
        for (const char* protocol : kProtocols) {
            if (!Refused(Fetch(Nowhere(protocol)))) {
                taken.insert(protocol);
            }
        }
        return taken;
    }

    std::set<std::string> RedirectTargets() {
        std::string target;
        dltest::TestServer server([&](const dltest::Request&, int) {
            dltest::Reply reply;
            reply.status = 302;
            reply.reason = "Found";
            reply.headers.emplace_back("Location", target);
            return reply;
        });
        std::set<std::string> followed;
        for (const char* protocol : kProtocols) {
            target = Nowhere(protocol);
            if (!Refused(Fetch(server.url("/f.iso")))) {
                followed.insert(protocol);
            }
        }
        return followed;
    }

    fs::path folder_ = fs::temp_directory_path();
};

TEST_F(Manual, BothDocumentsNameTheProtocolsTheProgramTakes) {
    const std::set<std::string> typable = Typable();
    const std::set<std::string> redirects = RedirectTargets();
    ASSERT_TRUE(typable.contains("https"));
    for (const fs::path document : {VELTRANE_PROMISES, VELTRANE_MANUAL}) {
        SCOPED_TRACE(document.filename().string());
        const std::string text = ReadableText(document);
        EXPECT_EQ(ListedAfter(text, {"Addresses may use"}), typable);
        EXPECT_EQ(ListedAfter(text, {"redirects may only lead to", "redirects may lead only to"}),
                  redirects);
    }
}

// Stops a download once some of it arrived, keeping it, as a quit does.
class QuitHalfWay : public download::Observer {
  public:
    void progress(std::uint64_t received, std::optional<std::uint64_t>) noexcept override {
        if (received > 0) {
            stop_.stopKeeping();
        }
    }
    const download::StopSource* stopSource() const noexcept override { return &stop_; }

  private:
    download::StopSource stop_;
};

// Where an interrupted download keeps what arrived, as a person would look
// for it: the kept file's name with its varying part as "*".
std::string KeptPattern(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // ".veltrane-<16 hex digits>.part"
        const auto dash = name.find('-');
        const auto dot = name.find('.', dash);
        return dash == std::string::npos || dot == std::string::npos
                   ? name
                   : name.substr(0, dash + 1) + "*" + name.substr(dot);
    }
    return "(nothing kept)";
}

TEST_F(Manual, BothDocumentsSayWhereAnInterruptedDownloadKeepsWhatArrived) {
    const std::string content(4 * 1024 * 1024, 'k');
    dltest::TestServer server([&](const dltest::Request& request, int) {
        dltest::Reply reply = dltest::serveContent(request, content, "\"v1\"");
        reply.pace = std::chrono::milliseconds(5);
        return reply;
    });
    const fs::path folder = folder_ / ("veltrane-manual-" + std::to_string(::getpid()));
    fs::create_directory(folder);
    QuitHalfWay quit;
    const auto result = download::downloadToFile(server.url("/f.iso"), folder / "f.iso", quit);
    ASSERT_GT(result.keptBytes(), 0u) << result.message();
    const std::string kept = KeptPattern(folder);
    fs::remove_all(folder);
    for (const fs::path document : {VELTRANE_PROMISES, VELTRANE_MANUAL}) {
        SCOPED_TRACE(document.filename().string());
        EXPECT_NE(ReadableText(document).find(kept), std::string::npos) << kept;
    }
}

}  // namespace
