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
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Unit1.h"
#include "command_support.h"
#include "download/download.h"
#include "download/observer.h"
#include "stop_words.h"
#include "test_server.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace fs = std::filesystem;

namespace {

// Two downloads run under one watcher, so the lists it fills span both presses: the first must
// leave them empty, and the second adds the single question about replacing.
TEST_F(DownloadCommand, SavesTheFileQuietlyAndAsksBeforeReplacingIt) {
    const std::string content(300 * 1024, 'v');
    dltest::TestServer server([&](const dltest::Request& request, int) {
        return dltest::serveContent(request, content, "\"v1\"");
    });
    Type(server.url("/setup.exe"), folder_.string(), "setup.exe");

    ShownMessage message;
    std::vector<ShownMessage> asked;
    // The two handlers take different boxes, questions and plain messages, so either order would
    // do. Without the first, the question at the second press would stay open and the press would
    // not return.
    ModalWatcher watcher(
        FirstOf({AnswerQuestions(asked, QMessageBox::Yes), RecordMessage(message)}));
    PressDownload();

    EXPECT_FALSE(message.shown) << message.text.toStdString();
    EXPECT_TRUE(asked.empty()) << "nothing to replace yet";
    EXPECT_EQ(ReadFile(folder_ / "setup.exe"), content);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"setup.exe"});
    EXPECT_EQ(Form1->LabeledEdit1->Text(), server.url("/setup.exe"));
    EXPECT_EQ(Form1->LabeledEdit2->Text(), folder_.string());
    EXPECT_EQ(Form1->LabeledEdit3->Text(), "setup.exe");

    // Pressing again downloads again, over the same file, once allowed to.
    PressDownload();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text.toStdString(),
              "setup.exe already exists in " + folder_.filename().string() + ". Replace it?");
    // With No as the default, pressing Enter at the question leaves the existing file alone.
    EXPECT_EQ(asked[0].defaultAnswer, QMessageBox::No);
    // One request for each press: the second download really went to the server again.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(ReadFile(folder_ / "setup.exe"), content);
}

// The server has a different body ready, so a fetch made in spite of the No would show twice: in
// the list of requests and in the file's content.
TEST_F(DownloadCommand, AnsweringNoToReplacingFetchesNothing) {
    dltest::TestServer server([](const dltest::Request&, int) {
        dltest::Reply reply;
        reply.body = "the new file";
        return reply;
    });
    std::ofstream(folder_ / "setup.exe") << "the old file";
    Type(server.url("/setup.exe"), folder_.string(), "setup.exe");

    std::vector<ShownMessage> asked;
    ModalWatcher watcher(AnswerQuestions(asked, QMessageBox::No));
    PressDownload();

    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(ReadFile(folder_ / "setup.exe"), "the old file");
}

// The file exists, so the command first asks about replacing it and gets a Yes. The 404 comes
// after that, and even with leave to replace, the old content must survive.
TEST_F(DownloadCommand, AFailureAfterTheTransferBeganIsToldAndLeavesAnExistingFileAlone) {
    dltest::TestServer server([&](const dltest::Request&, int) {
        dltest::Reply reply;
        reply.status = 404;
        reply.reason = "Not Found";
        reply.body = "a page that must never be saved";
        return reply;
    });
    std::ofstream(folder_ / "setup.exe") << "the old file";
    // A password typed in the address never reaches a message.
    std::string url = server.url("/setup.exe");
    url.replace(url.find("127.0.0.1"), 9, "user:s3cret@127.0.0.1");
    Type(url, folder_.string(), "setup.exe");

    ShownMessage message;
    std::vector<ShownMessage> asked;
    ModalWatcher watcher(
        FirstOf({AnswerQuestions(asked, QMessageBox::Yes), RecordMessage(message)}));
    PressDownload();

    ASSERT_TRUE(message.shown);
    EXPECT_EQ(message.caption, "Veltrane");
    EXPECT_EQ(message.icon, QMessageBox::Critical);
    EXPECT_TRUE(message.ownedByMainWindow);
    const std::string text = message.text.toStdString();
    EXPECT_NE(text.find("404"), std::string::npos) << text;
    EXPECT_NE(text.find("Nothing was saved to " + (folder_ / "setup.exe").string()),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(ReadFile(folder_ / "setup.exe"), "the old file");
    // The old file is the one entry left, so the failed transfer left no part behind either.
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"setup.exe"});
}

// A body that trickles in, so the transfer lasts until someone cancels it.
dltest::Reply SlowBody(const dltest::Request&, int) {
    // The reply carries no version and no word about ranges, which also makes it a body of which
    // nothing can be kept. The test of a pause that keeps nothing relies on that.
    dltest::Reply reply;
    reply.body = std::string(64 * 1024 * 1024, 's');
    reply.pace = std::chrono::milliseconds(20);
    return reply;
}

// A file whose server proves ranges of it, slow until told otherwise, so
// that a download of it can be stopped half-way and continued at speed.
class ContinuableFile {
  public:
    const std::string content = std::string(8 * 1024 * 1024, 'c');
    // Atomic because the test changes it while the server may be reading it. It also makes the
    // class impossible to copy, so tests hand the server a std::ref, and a later change reaches
    // the object the server uses.
    std::atomic<bool> slow{true};

    // The pace is settled when a request comes in. Clearing slow speeds up the next request, not a
    // reply already under way.
    dltest::Reply operator()(const dltest::Request& request, int) const {
        dltest::Reply reply = dltest::serveContent(request, content, "\"v1\"");
        if (slow) {
            reply.pace = std::chrono::milliseconds(20);
        }
        return reply;
    }
};

// The last request continued what the first download kept: it asked only for
// the rest, of the same version.
bool AskedOnlyForTheRest(const dltest::TestServer& server) {
    // Needs at least one request, as back() has nothing to return otherwise. A range such as
    // "bytes=4096-" passes, while "bytes=0-" is refused because it asks for the whole file again.
    const auto last = server.requests().back();
    return last.header("if-range") == "\"v1\"" && last.header("range").starts_with("bytes=") &&
           !last.header("range").starts_with("bytes=0-");
}

// True for exactly one entry, so a finished file or a second part beside the kept one makes it
// false. The listing includes hidden names, which is how a name starting with a dot is found.
bool HoldsOneKeptPart(const fs::path& folder) {
    const auto entries = FolderEntries(folder);
    return entries.size() == 1 && entries[0].starts_with(".veltrane-") &&
           entries[0].ends_with(".part");
}

// The old big.iso is there to force a numbered name. As the name comes from the server's header,
// the window can show it only after the reply has begun, and the test waits for it before it
// cancels.
TEST_F(DownloadCommand, TheProgressWindowNamesTheFileAsItWillBeSavedAndCancelLeavesNothing) {
    dltest::TestServer server([](const dltest::Request& request, int index) {
        dltest::Reply reply = SlowBody(request, index);
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"big.iso\"");
        return reply;
    });
    std::ofstream(folder_ / "big.iso") << "the old file";
    // No file name: the folder gets the file under the name the server gives,
    // numbered, as big.iso is taken.
    Type(server.url("/download?id=7"), folder_.string(), "");

    bool progressShown = false;
    QString fileShown;
    QString titleShown;
    ShownMessage message;
    std::vector<ShownMessage> asked;
    const auto started = std::chrono::steady_clock::now();
    ModalWatcher watcher(FirstOf(
        {AnswerQuestions(asked, QMessageBox::Yes), RecordMessage(message), [&](QWidget* shown) {
             // Read again at every tick, so the values compared below are the last ones seen
             // before the click on Cancel.
             if (auto* file = shown->findChild<QLabel*>("fileLabel"); file != nullptr) {
                 fileShown = file->text();
                 titleShown = shown->windowTitle();
             }
             // Cancelled once the window shows the name the file would get.
             auto* cancel = shown->findChild<QPushButton*>("cancelButton");
             // The flag keeps it to one click. If the expected name never showed, nothing would be
             // cancelled, and the check of progressShown after the press would fail.
             if (cancel != nullptr && !progressShown && fileShown == "big (1).iso") {
                 progressShown = true;
                 cancel->click();
                 return true;
             }
             return false;
         }}));
    PressDownload();

    EXPECT_TRUE(progressShown);
    EXPECT_EQ(fileShown, "big (1).iso");
    // Just the end of the title is compared, as other text may stand before it.
    EXPECT_TRUE(titleShown.endsWith("Downloading big (1).iso")) << titleShown.toStdString();
    // Nothing to replace, and a moment's work is thrown away unasked (unless
    // the machine took longer than that moment to show the window).
    EXPECT_TRUE(asked.empty() || std::chrono::steady_clock::now() - started >= kMomentsTime)
        << asked.front().text.toStdString();
    EXPECT_FALSE(message.shown) << "a cancel is not a failure to tell";
    EXPECT_EQ(ReadFile(folder_ / "big.iso"), "the old file");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"big.iso"});
}

// The digest can be checked only against the complete body, so the failure comes late, when the
// window has long shown the numbered name. The message must use that name and not the big.iso that
// was there before.
TEST_F(DownloadCommand, AFailureNamesTheFileTheProgressWindowNamed) {
    const std::string content(2 * 1024 * 1024, 'b');
    dltest::TestServer server([&](const dltest::Request&, int) {
        // Long enough for the progress window to show, and then not the
        // file its checksum describes.
        dltest::Reply reply;
        reply.body = content;
        reply.pace = std::chrono::milliseconds(20);
        reply.headers.emplace_back("Repr-Digest", "sha-256=:" + std::string(43, 'A') + "=:");
        return reply;
    });
    std::ofstream(folder_ / "big.iso") << "the old file";
    Type(server.url("/big.iso"), folder_.string(), "");

    QString fileShown;
    ShownMessage message;
    // The second handler only looks: it returns false so that the download goes on to its failure.
    // Message boxes are taken by RecordMessage before it.
    ModalWatcher watcher(FirstOf({RecordMessage(message), [&](QWidget* shown) {
                                      if (auto* file = shown->findChild<QLabel*>("fileLabel")) {
                                          fileShown = file->text();
                                      }
                                      return false;
                                  }}));
    PressDownload();

    EXPECT_EQ(fileShown, "big (1).iso");
    ASSERT_TRUE(message.shown);
    const std::string text = message.text.toStdString();
    EXPECT_NE(text.find("Nothing was saved to " + (folder_ / "big (1).iso").string() + ","),
              std::string::npos)
        << text;
    // A body that does not match its digest is not kept as a part either.
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"big.iso"});
}

// How much the progress window says has arrived.
std::uint64_t ShownBytes(QWidget* progress) {
    // Takes the first two words of the label as number and unit: a text beginning "3.5 MiB" gives
    // 3.5 * 1024 * 1024 = 3670016. Any unit other than KiB and MiB counts as bytes, and a missing
    // label as 0. The shown number may be rounded, so this is no exact count.
    const auto* label = progress->findChild<QLabel*>("amountLabel");
    if (label == nullptr) {
        return 0;
    }
    const QString text = label->text();
    const QString unit = text.section(' ', 1, 1);
    const double scale = unit == "KiB" ? 1024.0 : unit == "MiB" ? 1024.0 * 1024 : 1.0;
    return static_cast<std::uint64_t>(text.section(' ', 0, 0).toDouble() * scale);
}

// Clicks Pause once the progress window shows more than `after` bytes.
std::function<bool(QWidget*)> PauseOnce(bool& paused, std::uint64_t after = 0) {
    // The flag is held by reference and must outlive the handler; it tells the test that the click
    // happened and prevents a second one. With `after` at 0 the click waits for the first byte
    // shown, so there is something to keep. Message boxes have no pauseButton and are passed over.
    return [&paused, after](QWidget* shown) {
        auto* pause = shown->findChild<QPushButton*>("pauseButton");
        if (pause == nullptr || paused || ShownBytes(shown) <= after) {
            return false;
        }
        paused = true;
        pause->click();
        return true;
    };
}

// Pause stops the download and keeps what arrived; the main window says so,
// and pressing the button again continues it where it stopped.
TEST_F(DownloadCommand, PauseKeepsWhatArrivedAndTheButtonContinuesIt) {
    // The file is declared before the server that refers to it, so it is destroyed after it.
    ContinuableFile file;
    dltest::TestServer server(std::ref(file));
    Type(server.url("/big.iso"), folder_.string(), "big.iso");

    bool paused = false;
    ShownMessage message;
    ModalWatcher watcher(FirstOf({RecordMessage(message), PauseOnce(paused)}));
    PressDownload();

    ASSERT_TRUE(paused);
    EXPECT_FALSE(message.shown) << message.text.toStdString();
    const std::string word = Form1->Panel1->Caption();
    EXPECT_TRUE(word.starts_with("Paused big.iso: ") &&
                word.ends_with(" kept. Press the download button to continue."))
        << word;
    // The part stands alone in the folder: big.iso itself does not appear until the download is
    // complete.
    ASSERT_TRUE(HoldsOneKeptPart(folder_));

    // Set before the second press, so the rest comes without the pace. The watcher still runs, but
    // `paused` is already true and PauseOnce does not click again.
    file.slow = false;
    PressDownload();
    EXPECT_TRUE(ReadFile(folder_ / "big.iso") == file.content);
    EXPECT_TRUE(AskedOnlyForTheRest(server));
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"big.iso"});
    EXPECT_EQ(Form1->Panel1->Caption(), "Saved big.iso in " + folder_.filename().string());
}

// A server that proves no version lets nothing be kept: the Pause says so.
TEST_F(DownloadCommand, APauseThatCouldKeepNothingSaysSo) {
    // The body is large and slow enough for Pause to be clicked well before its end.
    dltest::TestServer server(SlowBody);
    Type(server.url("/big.iso"), folder_.string(), "big.iso");

    bool paused = false;
    ShownMessage message;
    ModalWatcher watcher(FirstOf({RecordMessage(message), PauseOnce(paused)}));
    PressDownload();

    ASSERT_TRUE(paused);
    ASSERT_TRUE(message.shown);
    // A warning and not the critical icon of a failed download: the person asked for the stop, but
    // what arrived is lost.
    EXPECT_EQ(message.icon, QMessageBox::Warning);
    EXPECT_EQ(message.text.toStdString(),
              "The download of big.iso is stopped, but nothing could be kept: the server did not "
              "prove that it can send the rest of this same file. Downloading it again starts "
              "over.");
    // With no version to continue from, not even a hidden part may stay behind.
    EXPECT_TRUE(FolderEntries(folder_).empty());
}

// Throwing away more than a moment's work is asked first, counting what an
// earlier run kept and this one continues; Escape asks as Cancel does, and
// No lets the download finish.
TEST_F(DownloadCommand, CancelAsksBeforeThrowingAwayWhatAnEarlierRunKept) {
    const std::string content(8 * 1024 * 1024, 'k');
    std::atomic<bool> answered = false;
    dltest::TestServer server([&](const dltest::Request& request, int) {
        dltest::Reply reply = dltest::serveContent(request, content, "\"v1\"");
        // Small pieces at a slow pace keep the transfer going while the windows are worked. The
        // choice is made once per request, so the reply under way when the question is answered
        // keeps its pace.
        if (!answered) {
            reply.pace = std::chrono::milliseconds(20);
            reply.piece = 4096;
        }
        return reply;
    });
    Type(server.url("/big.iso"), folder_.string(), "big.iso");
    bool paused = false;
    {
        // The first run is paused past kMomentsBytes by another 1 MiB, so what it keeps is by
        // itself more than a moment's work. The second run can then be cancelled right at its
        // start and must still ask. The block ends this watcher before the next one is set up.
        const ModalWatcher pauser(PauseOnce(paused, kMomentsBytes + 1024 * 1024));
        PressDownload();
    }
    ASSERT_TRUE(paused);
    ASSERT_TRUE(HoldsOneKeptPart(folder_));

    std::vector<ShownMessage> asked;
    auto answerNo = AnswerQuestions(asked, QMessageBox::No);
    bool escaped = false;
    ModalWatcher watcher([&](QWidget* shown) {
        // Tried first, because the question lies over the progress window and must be answered
        // before anything else can go on.
        if (answerNo(shown)) {
            answered = true;
            return true;
        }
        // Escape is sent once. After the No the progress window is back, and another Escape would
        // ask a second time, against the single question expected below.
        if (shown->objectName() != "ProgressWindow" || escaped) {
            return false;
        }
        // Set before the key is sent, so the ticks that come before the question opens do not send
        // another.
        escaped = true;
        // From a timer of its own: the question waits in the key's handler.
        QTimer::singleShot(0, shown, [shown] { QTest::keyClick(shown, Qt::Key_Escape); });
        return true;
    });
    PressDownload();

    ASSERT_EQ(asked.size(), 1u);
    const std::string question = asked[0].text.toStdString();
    EXPECT_TRUE(question.starts_with("Cancel the download and throw away the ")) << question;
    EXPECT_NE(question.find(" MiB of big.iso that arrived? Pause keeps it instead"),
              std::string::npos)
        << question;
    EXPECT_EQ(asked[0].defaultAnswer, QMessageBox::No);
    // The No must leave the transfer whole: the part from the first run and the rest from this one
    // add up to the same content.
    EXPECT_TRUE(ReadFile(folder_ / "big.iso") == content);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"big.iso"});
}

// Delivers the close as an event of the window system, so the main window decides about it as it
// would for a person. Delivery is synchronous: a question the window asks is answered before this
// returns. The main window must have been shown, or it has no window handle.
void CloseTheWindowAsTheWindowSystemAsks() {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        vcl::Widget(Form1)->windowHandle());
}

// The answer is Yes in both rows, so the press ends with the main window hidden. How much has
// arrived by then depends on the row, and so does what may be expected in the folder.
TEST_F(DownloadCommand, QuittingDuringATransferAsksAndKeepsWhatArrivedForTheNextDownload) {
    struct Row {
        const char* name;
        bool afterTheProgressWindowShows;
    };
    const Row rows[] = {{"closed as soon as the transfer starts", false},
                        {"closed while the progress window shows", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows use the same folder, and the part kept by one would be continued by the next.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The row before ended by quitting, which hid the window.
        Form1->Show();
        ContinuableFile file;
        dltest::TestServer server(std::ref(file));
        Type(server.url("/big.iso"), folder_.string(), "big.iso");

        std::vector<ShownMessage> asked;
        ModalWatcher watcher(AnswerQuestions(asked, QMessageBox::Yes));
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // Without a request there is no transfer to ask about. The second row also waits for
            // the progress window, by which time part of the body has arrived.
            if (server.requests().empty() ||
                (row.afterTheProgressWindowShows && VisibleProgressWindow() == nullptr)) {
                return;
            }
            // Stopped first, so the window is asked to close once. The question then waits inside
            // this tick, and the watcher, which has a timer of its own, answers it.
            closer.stop();
            CloseTheWindowAsTheWindowSystemAsks();
        });
        closer.start(5);
        PressDownload();

        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text,
                  "A download is in progress. Stop it and quit? What has arrived is kept: "
                  "downloading the same address to the same place again continues it.");
        EXPECT_EQ(asked[0].defaultAnswer, QMessageBox::No);
        EXPECT_FALSE(vcl::Widget(Form1)->isVisible());
        const auto left = FolderEntries(folder_);
        // Closed this early, the transfer may have nothing to keep yet, so an empty folder is
        // accepted too.
        EXPECT_TRUE(left.empty() || HoldsOneKeptPart(folder_)) << "nothing but a kept part";
        if (!row.afterTheProgressWindowShows) {
            continue;
        }
        ASSERT_TRUE(HoldsOneKeptPart(folder_)) << "what arrived in half a second is kept";

        // The same address to the same place again continues it.
        file.slow = false;
        // The quit hid the window, and the button is pressed with a mouse click on it. The closer
        // is stopped by now, so this download runs to its end.
        Form1->Show();
        PressDownload();
        EXPECT_TRUE(ReadFile(folder_ / "big.iso") == file.content);
        EXPECT_TRUE(AskedOnlyForTheRest(server));
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"big.iso"});
    }
}

TEST_F(DownloadCommand, AnsweringNoToQuittingLetsTheDownloadFinish) {
    // Shared between the server's handler, which waits for it, and the watcher, which sets it.
    std::atomic<bool> answered = false;
    dltest::TestServer server([&](const dltest::Request&, int) {
        // The body comes once the person has answered, so the question is
        // asked while the transfer runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline of 10 seconds lets the reply go out even if the question never comes; the
        // test then fails on its count of questions and does not hang.
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        dltest::Reply reply;
        reply.body = "all of it";
        return reply;
    });
    Type(server.url("/notes.txt"), folder_.string(), "notes.txt");

    std::vector<ShownMessage> asked;
    auto answerNo = AnswerQuestions(asked, QMessageBox::No);
    ModalWatcher watcher([&](QWidget* shown) {
        if (!answerNo(shown)) {
            return false;
        }
        // Set after the click, so the body cannot arrive and end the download while the question
        // is still open.
        answered = true;
        return true;
    });
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The first request shows that the transfer has begun; a close before that would find no
        // download to ask about.
        if (!server.requests().empty()) {
            closer.stop();
            CloseTheWindowAsTheWindowSystemAsks();
        }
    });
    closer.start(5);
    PressDownload();

    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(vcl::Widget(Form1)->isVisible());
    EXPECT_EQ(ReadFile(folder_ / "notes.txt"), "all of it");
}

// The first request is refused as busy and the second gets the file, so success depends on the
// command trying again by itself.
TEST_F(DownloadCommand, TheProgressWindowTellsOfARetryAndTheDownloadThenSucceeds) {
    const std::string content = "the file, at last";
    dltest::TestServer server([&](const dltest::Request& request, int index) {
        if (index == 0) {
            dltest::Reply busy;
            busy.status = 503;
            busy.reason = "Service Unavailable";
            // The wait of 2 seconds before the retry gives the watcher, which polls every 20 ms,
            // time to find the status text.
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
        // Other states use the same label, so only a text about the retry is stored; what comes
        // later does not overwrite it.
        if (auto* status = modal->findChild<QLabel*>("statusLabel");
            status != nullptr && status->text().contains("trying again")) {
            statusShown = status->text();
        }
        return false;
    });
    PressDownload();

    // The first of the five retries the command allows itself.
    EXPECT_TRUE(statusShown.contains("(1 of 5)")) << statusShown.toStdString();
    // A failure that a retry made good is not told in a message box.
    EXPECT_FALSE(message.shown) << message.text.toStdString();
    EXPECT_EQ(ReadFile(folder_ / "notes.txt"), content);
}

// Ending the program from outside (a logout, kill) takes the road of closing
// the main window: the transfer is stopped and what arrived is kept, with no
// question asked, and one already open is closed. The next download of the
// same address to the same place asks only for the rest.
TEST(DownloadCommandDeathTest, ATerminationSignalKeepsWhatArrivedAndEndsTheProgram) {
    // In this style the child process starts the test program anew and runs this test up to the
    // statement below. It gets its own Form1 and its own threads, and the signal does not touch
    // the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = fs::temp_directory_path() / "veltrane-app-terminated";
    // The signal comes once with nothing asked and once with the question about quitting open,
    // which nobody answers: no watcher runs here.
    for (const bool questionOpen : {false, true}) {
        SCOPED_TRACE(questionOpen ? "while the person is asked whether to quit" : "unasked");
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The child reports through its exit code: 0 when the second download continued the part,
        // 3 when the deadline passed, 4 when no single part was kept, 5 when the second download
        // failed or started over. Death by the signal itself is no normal exit and fails too, so
        // Run has to return for the test to pass.
        EXPECT_EXIT(
            {
                ContinuableFile file;
                dltest::TestServer server(std::ref(file));
                Form1->LabeledEdit1->SetText(server.url("/big.iso"));
                Form1->LabeledEdit2->SetText(folder.string());
                Form1->LabeledEdit3->SetText("big.iso");
                QTimer::singleShot(0, [] { Form1->BitBtn1Click(Form1->BitBtn1); });
                QTimer terminator;
                bool closeAsked = false;
                QObject::connect(&terminator, &QTimer::timeout, [&] {
                    // Once some of the body is on the disk.
                    if (server.requests().empty() || VisibleProgressWindow() == nullptr) {
                        return;
                    }
                    // The close goes through a timer of its own, so this tick can end while the
                    // question waits. A later tick then finds a modal window and raises the
                    // signal.
                    if (questionOpen && !closeAsked) {
                        closeAsked = true;
                        QTimer::singleShot(0, CloseTheWindowAsTheWindowSystemAsks);
                    } else if (!questionOpen || QApplication::activeModalWidget() != nullptr) {
                        // Stopped first, so the signal is raised once.
                        terminator.stop();
                        std::raise(SIGTERM);
                    }
                });
                terminator.start(5);
                QTimer::singleShot(20000, [] { std::_Exit(3); });  // a deadline, should it hang
                vcl::Application->Run();
                if (!HoldsOneKeptPart(folder)) {
                    std::exit(4);
                }
                file.slow = false;
                download::Observer monitor;
                const auto result =
                    download::downloadToFile(server.url("/big.iso"), folder / "big.iso", monitor);
                const bool continued = result.ok() && AskedOnlyForTheRest(server) &&
                                       ReadFile(folder / "big.iso") == file.content &&
                                       FolderEntries(folder) == std::vector<std::string>{"big.iso"};
                std::exit(continued ? 0 : 5);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // The parent alone gets here, as the child leaves through its exit codes. The fixed folder
    // name lets the parent clear away what the child wrote.
    fs::remove_all(folder);
}

}  // namespace
