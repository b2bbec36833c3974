// A server that goes away half-way through a download from the main window,
// for longer than the retries wait: the part is kept, the message says so,
// and pressing the button again once the server is back continues it.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Unit1.h"
#include "command_support.h"
#include "download/download.h"
#include "test_server.h"

namespace fs = std::filesystem;

namespace {

const std::string kContent = std::string(600 * 1024, 'b');
constexpr std::size_t kCut = 200 * 1024;

TEST_F(DownloadCommand, AServerGoneLongerThanTheRetriesLeavesAPartThatThePressContinues) {
    std::mutex mutex;
    bool goAway = true;
    dltest::TestServer server([&](const dltest::Request& request, int) {
        dltest::Reply reply = dltest::serveContent(request, kContent, "\"v1\"");
        std::lock_guard lock(mutex);
        if (goAway) {
            // As a server shut down half-way: this answer is cut, and no
            // connection is taken until it is started again.
            goAway = false;
            reply.cutAfter = kCut;
            server.stopListening();
        }
        return reply;
    });
    Type(server.url("/big.iso"), folder_.string(), "big.iso");

    // The retries wait as the program does, about half a minute in all.
    const ShownMessage message = PressDownloadAndReadMessage();
    ASSERT_TRUE(message.shown);
    const std::string text = message.text.toStdString();
    EXPECT_NE(text.find("Could not connect to 127.0.0.1: Connection refused. What has arrived (" +
                        download::describeSize(kCut) +
                        ") is kept: downloading the same address to the same place again "
                        "continues it."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Nothing was saved to " + (folder_ / "big.iso").string()),
              std::string::npos)
        << text;
    const auto kept = FolderEntries(folder_);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with(".veltrane-") && kept[0].ends_with(".part")) << kept[0];

    // The server is back: the same press continues from the kept part.
    ASSERT_TRUE(server.listenAgain());
    const ShownMessage second = PressDownloadAndReadMessage();
    EXPECT_FALSE(second.shown) << second.text.toStdString();
    EXPECT_TRUE(ReadFile(folder_ / "big.iso") == kContent);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"big.iso"});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << "a refused connection asks nothing";
    EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(kCut) + "-");
    EXPECT_EQ(requests[1].header("if-range"), "\"v1\"");
}

}  // namespace
