// At start-up the main window offers to continue a download that stopped in
// the folder Save To starts at: a real part kept by the engine, a real
// server on 127.0.0.1, and the real window opened anew as at a start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Unit1.h"
#include "command_support.h"
#include "download/download.h"
#include "download/observer.h"
#include "private_desktop.h"
#include "test_server.h"
#include "vcl/vcl.h"

namespace fs = std::filesystem;

namespace {

const std::string kContent = std::string(600 * 1024, 'o');
constexpr std::size_t kCut = 200 * 1024;
constexpr uid_t kOtherUser = 65534;  // "nobody"
constexpr int kDeadlineMs = 60 * 1000;

class ContinueOffer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test program's own window looked at the start, before any part.
        ASSERT_TRUE(
            QTest::qWaitFor([] { return Form1->StoppedDownloadSearch->Finished(); }, kDeadlineMs));
        EmptyDownloads();
    }
    void TearDown() override { EmptyDownloads(); }

    static void EmptyDownloads() {
        for (const auto& name : FolderEntries(Desktop().Downloads())) {
            fs::remove_all(Desktop().Downloads() / name);
        }
        fs::remove_all(Desktop().Home() / ".local/state");
    }

    dltest::Reply Answer(const dltest::Request& request) {
        dltest::Reply reply = dltest::serveContent(request, kContent, "\"v1\"");
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"named.iso\"");
        std::lock_guard lock(mutex_);
        if (broken_) {
            reply.cutAfter = kCut;
        }
        return reply;
    }

    // A download into Downloads (to a typed name, if given) that breaks
    // and keeps what arrived; the part it kept.
    fs::path StopOne(const std::string& url, const std::string& typedName = {}) {
        {
            std::lock_guard lock(mutex_);
            broken_ = true;
        }
        const auto before = FolderEntries(Desktop().Downloads());
        download::Observer monitor;
        download::Options options;
        options.maxRetries = 0;
        const fs::path to =
            typedName.empty() ? Desktop().Downloads() : Desktop().Downloads() / typedName;
        const download::Result result = download::downloadToFile(url, to, monitor, options);
        EXPECT_EQ(result.keptBytes(), kCut) << result.message();
        {
            std::lock_guard lock(mutex_);
            broken_ = false;
        }
        for (const auto& name : FolderEntries(Desktop().Downloads())) {
            if (name.ends_with(".part") &&
                std::find(before.begin(), before.end(), name) == before.end()) {
                return Desktop().Downloads() / name;
            }
        }
        ADD_FAILURE() << "no part was kept";
        return {};
    }

    // Opens the main window anew, as the program does at a start, answers
    // what it asks with answer, and closes it once its look for stopped
    // downloads, and whatever the answer began, has ended. The questions
    // it asked.
    static std::vector<ShownMessage> Start(QMessageBox::StandardButton answer) {
        std::vector<ShownMessage> asked;
        const ModalWatcher watcher(AnswerQuestions(asked, answer));
        auto* window = new TForm1(vcl::Application);
        window->Show();
        EXPECT_TRUE(QTest::qWaitFor([window] { return window->StoppedDownloadSearch->Finished(); },
                                    kDeadlineMs));
        delete window;
        return asked;
    }

    std::string Expected(const std::string& name, const std::string& shownUrl) const {
        return name + " was not downloaded to the end: " + download::describeSize(kCut) + " of " +
               download::describeSize(kContent.size()) + " are in Downloads, from " + shownUrl +
               ". Continue downloading it?";
    }

    dltest::TestServer server_{
        [this](const dltest::Request& request, int) { return Answer(request); }};

  private:
    std::mutex mutex_;
    bool broken_ = false;
};

// Yes continues the part into the file it was meant for: the fields are
// filled as the first download had them and only the rest is fetched.
TEST_F(ContinueOffer, YourOwnStoppedDownloadIsOfferedAndYesContinuesIt) {
    const struct {
        const char* name;
        std::string typedName;  // empty: downloaded into the folder
        std::string password;   // in the address downloaded
        std::string savedAs;
    } rows[] = {
        {"downloaded into the folder", "", "", "named.iso"},
        {"downloaded to a typed name", "typed.bin", "", "typed.bin"},
        {"from an address with a password", "", "user:s3cret@", "named.iso"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string url = server_.url("/big.iso");
        url.insert(url.find("127.0.0.1"), row.password);
        StopOne(url, row.typedName);
        const auto asked = server_.requests().size();

        const auto questions = Start(QMessageBox::Yes);

        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].text.toStdString(), Expected(row.savedAs, server_.url("/big.iso")));
        EXPECT_EQ(questions[0].text.toStdString().find("s3cret"), std::string::npos);
        EXPECT_EQ(questions[0].defaultAnswer, QMessageBox::Yes);
        EXPECT_TRUE(ReadFile(Desktop().Downloads() / row.savedAs) == kContent);
        EXPECT_EQ(FolderEntries(Desktop().Downloads()), std::vector<std::string>{row.savedAs});
        ASSERT_EQ(server_.requests().size(), asked + 1) << "one request, for the rest";
        EXPECT_EQ(server_.requests().back().header("range"), "bytes=" + std::to_string(kCut) + "-");
        EXPECT_EQ(server_.requests().back().header("if-range"), "\"v1\"");
        EmptyDownloads();
    }
}

// A part the shared-folder rules would not continue is never offered, and
// is left as it was.
TEST_F(ContinueOffer, APartTheTrustRulesRefuseIsNotOffered) {
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void(const fs::path&)> plant;
    } rows[] = {
        {"another user's part", true,
         [](const fs::path& part) { ASSERT_EQ(::chown(part.c_str(), kOtherUser, kOtherUser), 0); }},
        {"a part others may write", false,
         [](const fs::path& part) { fs::permissions(part, fs::perms::all); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0) {
            continue;  // only root can make another user's file
        }
        const fs::path part = StopOne(server_.url("/big.iso"));
        row.plant(part);
        const auto entries = FolderEntries(Desktop().Downloads());
        const auto asked = server_.requests().size();

        EXPECT_TRUE(Start(QMessageBox::Yes).empty());
        EXPECT_EQ(FolderEntries(Desktop().Downloads()), entries);
        EXPECT_EQ(server_.requests().size(), asked);
        EmptyDownloads();
    }
}

// No is remembered: that part is not offered again, an older one is
// offered at the next start instead, and nothing is fetched.
TEST_F(ContinueOffer, ADeclinedPartIsNotOfferedAgain) {
    StopOne(server_.url("/older.iso"), "older.iso");
    const fs::path newer = StopOne(server_.url("/big.iso"));
    fs::last_write_time(newer, fs::last_write_time(newer) + std::chrono::seconds(5));
    const auto entries = FolderEntries(Desktop().Downloads());
    const auto asked = server_.requests().size();

    const auto first = Start(QMessageBox::No);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text.toStdString(), Expected("named.iso", server_.url("/big.iso")));

    const auto second = Start(QMessageBox::No);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text.toStdString(), Expected("older.iso", server_.url("/older.iso")));

    EXPECT_TRUE(Start(QMessageBox::No).empty()) << "each was declined once";
    EXPECT_EQ(FolderEntries(Desktop().Downloads()), entries);
    EXPECT_EQ(server_.requests().size(), asked);
}

// What the person is doing when the window opens comes first.
TEST_F(ContinueOffer, AnAddressHandedOverIsNotReplacedByAnOffer) {
    StopOne(server_.url("/big.iso"));
    std::vector<ShownMessage> asked;
    const ModalWatcher watcher(AnswerQuestions(asked, QMessageBox::Yes));
    auto* window = new TForm1(vcl::Application);
    window->LabeledEdit1->SetText("https://example.org/handed-over.iso");
    window->Show();
    EXPECT_TRUE(QTest::qWaitFor([window] { return window->StoppedDownloadSearch->Finished(); },
                                kDeadlineMs));
    EXPECT_EQ(window->LabeledEdit1->Text(), "https://example.org/handed-over.iso");
    delete window;
    EXPECT_TRUE(asked.empty());
}

}  // namespace
