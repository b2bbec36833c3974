// The download command end to end: the main window's button, a real server on
// 127.0.0.1, real files, and the message box or progress window it shows.
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Unit1.h"
#include "test_server.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// What a message box that appeared said, once it has been dismissed.
struct ShownMessage {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool ownedByMainWindow = false;
};

QWidget* VisibleProgressWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == "ProgressWindow") {
            return window;
        }
    }
    return nullptr;
}

// Polls for a message box or the progress window while the command runs in
// its own local event loop, and hands each to `onShown`, which returns true
// once it has dealt with it.
class ModalWatcher {
  public:
    explicit ModalWatcher(std::function<bool(QWidget*)> onShown) : onShown_(std::move(onShown)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* shown = QApplication::activeModalWidget();
            if (shown == nullptr) {
                shown = VisibleProgressWindow();
            }
            if (shown != nullptr) {
                onShown_(shown);
            }
        });
        timer_.start(20);
    }

  private:
    std::function<bool(QWidget*)> onShown_;
    QTimer timer_;
};

// Dismisses any message box, remembering what it said.
std::function<bool(QWidget*)> RecordMessage(ShownMessage& message) {
    return [&message](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            return false;
        }
        message = {true, box->windowTitle(), box->text(), box->icon(),
                   box->parentWidget() == vcl::Widget(Form1)};
        box->accept();
        return true;
    };
}

class DownloadCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() /
            ("veltrane-app-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Form1->Show();
    }
    void TearDown() override {
        fs::remove_all(folder_);
        Type("http://www.", "C:/", "");
    }

    void Type(const std::string& url, const std::string& saveTo, const std::string& fileName) {
        Form1->LabeledEdit1->SetText(url);
        Form1->LabeledEdit2->SetText(saveTo);
        Form1->LabeledEdit3->SetText(fileName);
    }
    // Presses the picture button; returns when the command has finished.
    void PressDownload() { QTest::mouseClick(vcl::Widget(Form1->BitBtn1), Qt::LeftButton); }

    fs::path folder_;
};

TEST_F(DownloadCommand, SavesTheFileQuietlyAndLeavesTheFieldsAsTyped) {
    const std::string content(300 * 1024, 'v');
    dltest::TestServer server([&](const dltest::Request& request, int) {
        return dltest::serveContent(request, content, "\"v1\"");
    });
    Type(server.url("/setup.exe"), folder_.string(), "setup.exe");

    ShownMessage message;
    ModalWatcher watcher(RecordMessage(message));
    PressDownload();

    EXPECT_FALSE(message.shown) << message.text.toStdString();
    EXPECT_EQ(ReadFile(folder_ / "setup.exe"), content);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"setup.exe"});
    EXPECT_EQ(Form1->LabeledEdit1->Text(), server.url("/setup.exe"));
    EXPECT_EQ(Form1->LabeledEdit2->Text(), folder_.string());
    EXPECT_EQ(Form1->LabeledEdit3->Text(), "setup.exe");

    // Pressing again downloads again, over the same file.
    PressDownload();
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(ReadFile(folder_ / "setup.exe"), content);
}

TEST_F(DownloadCommand, FailuresAreToldAndLeaveAnExistingFileAlone) {
    struct Row {
        const char* name;
        int status;
        const char* folderSuffix;  // appended to the test folder for Save To
        const char* expectedInMessage;
    };
    const Row rows[] = {
        {"a server error answer is told with its code", 404, "", "404"},
        {"a folder that does not exist is named", 200, "/missing", "does not exist"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dltest::TestServer server([&](const dltest::Request&, int) {
            dltest::Reply reply;
            reply.status = row.status;
            reply.reason = row.status == 404 ? "Not Found" : "OK";
            reply.body = "a page that must never be saved";
            return reply;
        });
        std::ofstream(folder_ / "setup.exe") << "the old file";
        // A password typed in the address never reaches a message.
        std::string url = server.url("/setup.exe");
        url.replace(url.find("127.0.0.1"), 9, "user:s3cret@127.0.0.1");
        Type(url, folder_.string() + row.folderSuffix, "setup.exe");

        ShownMessage message;
        ModalWatcher watcher(RecordMessage(message));
        PressDownload();

        ASSERT_TRUE(message.shown);
        EXPECT_EQ(message.caption, "Veltrane");
        EXPECT_EQ(message.icon, QMessageBox::Critical);
        EXPECT_TRUE(message.ownedByMainWindow);
        const std::string text = message.text.toStdString();
        EXPECT_NE(text.find(row.expectedInMessage), std::string::npos) << text;
        EXPECT_NE(text.find("setup.exe"), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_EQ(ReadFile(folder_ / "setup.exe"), "the old file");
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"setup.exe"});
    }
}

// A body that trickles in, so the transfer lasts until someone cancels it.
dltest::Reply SlowBody(const dltest::Request&, int) {
    dltest::Reply reply;
    reply.body = std::string(64 * 1024 * 1024, 's');
    reply.pace = std::chrono::milliseconds(20);
    return reply;
}

TEST_F(DownloadCommand, CancelInTheProgressWindowLeavesNothingBehind) {
    dltest::TestServer server([](const dltest::Request& request, int index) {
        dltest::Reply reply = SlowBody(request, index);
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"big.iso\"");
        return reply;
    });
    std::ofstream(folder_ / "big.iso") << "the old file";
    // No file name: the folder gets the file under the name the server gives.
    Type(server.url("/download?id=7"), folder_.string(), "");

    bool progressShown = false;
    QString fileShown;
    ShownMessage message;
    auto recordMessage = RecordMessage(message);
    ModalWatcher watcher([&](QWidget* modal) {
        if (recordMessage(modal)) {
            return true;
        }
        if (auto* file = modal->findChild<QLabel*>("fileLabel"); file != nullptr) {
            fileShown = file->text();
        }
        // Cancelled once the window shows the name from the server's answer.
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            if (button->text().contains("Cancel") && !progressShown && fileShown == "big.iso") {
                progressShown = true;
                button->click();
                return true;
            }
        }
        return false;
    });
    PressDownload();

    EXPECT_TRUE(progressShown);
    EXPECT_EQ(fileShown, "big.iso");
    EXPECT_FALSE(message.shown) << "a cancel is not a failure to tell";
    EXPECT_EQ(ReadFile(folder_ / "big.iso"), "the old file");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"big.iso"});
}

TEST_F(DownloadCommand, ClosingTheWindowDuringATransferCancelsItFirst) {
    struct Row {
        const char* name;
        bool afterTheProgressWindowShows;
    };
    const Row rows[] = {{"closed as soon as the transfer starts", false},
                        {"closed while the progress window shows", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form1->Show();
        dltest::TestServer server(SlowBody);
        Type(server.url("/big.iso"), folder_.string(), "big.iso");

        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (server.requests().empty() ||
                (row.afterTheProgressWindowShows && VisibleProgressWindow() == nullptr)) {
                return;
            }
            closer.stop();
            // The way the window system asks, through Qt's own close path.
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                vcl::Widget(Form1)->windowHandle());
        });
        closer.start(5);
        PressDownload();

        EXPECT_FALSE(vcl::Widget(Form1)->isVisible());
        EXPECT_TRUE(FolderEntries(folder_).empty());
    }
}

TEST_F(DownloadCommand, TheProgressWindowTellsOfARetryAndTheDownloadThenSucceeds) {
    const std::string content = "the file, at last";
    dltest::TestServer server([&](const dltest::Request& request, int index) {
        if (index == 0) {
            dltest::Reply busy;
            busy.status = 503;
            busy.reason = "Service Unavailable";
            busy.headers = {{"Retry-After", "2"}};
            return busy;
        }
        return dltest::serveContent(request, content, "\"v1\"");
    });
    Type(server.url("/notes.txt"), folder_.string(), "notes.txt");

    QString statusShown;
    ShownMessage message;
    auto recordMessage = RecordMessage(message);
    ModalWatcher watcher([&](QWidget* modal) {
        if (recordMessage(modal)) {
            return true;
        }
        if (auto* status = modal->findChild<QLabel*>("statusLabel");
            status != nullptr && status->text().contains("trying again")) {
            statusShown = status->text();
        }
        return false;
    });
    PressDownload();

    EXPECT_TRUE(statusShown.contains("(1 of 5)")) << statusShown.toStdString();
    EXPECT_FALSE(message.shown) << message.text.toStdString();
    EXPECT_EQ(ReadFile(folder_ / "notes.txt"), content);
}

// Ending the program from outside (a logout, kill) takes the road of closing
// the main window: the transfer is cancelled and nothing is left behind.
TEST(DownloadCommandDeathTest, ATerminationSignalCancelsTheTransferAndEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = fs::temp_directory_path() / "veltrane-app-terminated";
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_EXIT(
        {
            dltest::TestServer server(SlowBody);
            Form1->LabeledEdit1->SetText(server.url("/big.iso"));
            Form1->LabeledEdit2->SetText(folder.string());
            Form1->LabeledEdit3->SetText("big.iso");
            QTimer::singleShot(0, [] { Form1->BitBtn1Click(Form1->BitBtn1); });
            QTimer terminator;
            QObject::connect(&terminator, &QTimer::timeout, [&] {
                if (!server.requests().empty()) {
                    terminator.stop();
                    std::raise(SIGTERM);
                }
            });
            terminator.start(5);
            QTimer::singleShot(20000, [] { std::_Exit(3); });  // a deadline, should it hang
            vcl::Application->Run();
            std::exit(fs::is_empty(folder) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

}  // namespace
