// Shows the real main window on a real Wayland compositor (weston, headless)
// that leaves the window frame to the program, as GNOME's does. Qt's own
// frame there always has minimise and maximise boxes; the main window's
// fixed dialog frame must offer the close box alone, as it does on X11.
//
// The compositor belongs to this process; the windows to a child of it, so
// that the child has let go of the compositor before the compositor ends (Qt
// ends a program whose compositor went away, with status 1).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "Unit1.h"
#include "private_desktop.h"
#include "startup.h"
#include "test_server.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

// A headless weston with a runtime folder and a socket of its own, ended
// with this object (or with the test program, however that ends).
class Compositor {
  public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    const std::filesystem::path& RuntimeDir() const { return runtimeDir_; }
    const std::string& Socket() const { return socket_; }

  private:
    void Start();
    void WaitUntilListening();
    void Stop();
    bool Accepts() const;
    std::string Log() const;

    std::filesystem::path runtimeDir_;
    std::string socket_ = "veltrane-test-" + std::to_string(getpid());
    pid_t pid_ = 0;
};

Compositor::Compositor() {
    char pattern[] = "/tmp/veltrane-wayland-XXXXXX";  // made 0700, as XDG_RUNTIME_DIR must be
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make a runtime folder for weston");
    }
    runtimeDir_ = pattern;
    try {
        Start();
        WaitUntilListening();
    } catch (...) {
        Stop();
        throw;
    }
}

Compositor::~Compositor() {
    Stop();
}

void Compositor::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
}

void Compositor::Start() {
    const std::string log = "--log=" + (runtimeDir_ / "weston.log").string();
    const std::string socket = "--socket=" + socket_;
    pid_ = fork();
    if (pid_ != 0) {
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    // --idle-time=0: the output never blanks, so the window stays exposed.
    execlp("weston", "weston", "--backend=headless-backend.so", socket.c_str(), "--no-config",
           "--idle-time=0", log.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// Polls the socket until weston accepts a connection on it: the file
// appears a moment before weston listens.
void Compositor::WaitUntilListening() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Accepts()) {
        if (pid_ < 0 || waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = 0;  // reaped: its number may be another process's now
            throw std::runtime_error("weston did not start (package weston):\n" + Log());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("weston did not listen within 30 s:\n" + Log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool Compositor::Accepts() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (runtimeDir_ / socket_).string();
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool accepted =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(probe);
    return accepted;
}

std::string Compositor::Log() const {
    std::ifstream log(runtimeDir_ / "weston.log");
    return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
}

QWidget* MainWindow() {
    return vcl::Widget(Form1);
}

// The title bar in the window's frame, as a screen reader finds it.
QAccessibleInterface* TitleBar(QWidget* window) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* child = accessible->child(i);
        if (child->role() == QAccessible::TitleBar) {
            return child;
        }
    }
    return nullptr;
}

class MainWindowOnWayland : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "wayland");
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(MainWindow()));
    }
};

TEST_F(MainWindowOnWayland, ItsFrameHasTheTitleAndACloseBoxOnly) {
    QWidget* window = MainWindow();
    // Qt's Wayland client reports the frame it draws itself as the margins
    // around the window; that frame always has minimise and maximise boxes.
    EXPECT_EQ(window->windowHandle()->frameMargins(), QMargins())
        << "Qt draws its own frame, with minimise and maximise boxes, around the window";

    QAccessibleInterface* titleBar = TitleBar(window);
    ASSERT_NE(titleBar, nullptr) << "the window has no title bar";
    EXPECT_EQ(titleBar->text(QAccessible::Name), "Veltrane");
    const QList<QAbstractButton*> boxes = titleBar->object()->findChildren<QAbstractButton*>();
    ASSERT_EQ(boxes.size(), 1) << "the title bar has boxes other than the close box";
    EXPECT_EQ(boxes.front()->accessibleName(), "Close");

    // xdg-shell's minimum and maximum size, which the compositor gets from
    // these: equal, the window is neither resized nor maximised.
    EXPECT_EQ(window->windowHandle()->minimumSize(), window->windowHandle()->maximumSize());
}

TEST_F(MainWindowOnWayland, TheCloseBoxClosesTheWindow) {
    QAccessibleInterface* titleBar = TitleBar(MainWindow());
    ASSERT_NE(titleBar, nullptr) << "the window has no title bar";
    auto* closeBox = titleBar->object()->findChild<QAbstractButton*>();
    ASSERT_NE(closeBox, nullptr);
    QTest::mouseClick(closeBox, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return !MainWindow()->isVisible(); }));
}

// The progress window is a dialog too: the title and a close box, which
// cancels the download as Cancel does.
TEST_F(MainWindowOnWayland, TheProgressWindowsFrameHasTheTitleAndACloseBoxOnly) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("veltrane-wayland-progress-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string content(8 * 1024 * 1024, 'p');
    dltest::TestServer server([&](const dltest::Request& request, int) {
        dltest::Reply reply = dltest::serveContent(request, content, "\"p1\"");
        reply.pace = std::chrono::milliseconds(20);
        return reply;
    });
    Form1->LabeledEdit1->SetText(server.url("/big.iso"));
    Form1->LabeledEdit2->SetText(folder.string());
    Form1->LabeledEdit3->SetText("big.iso");

    QMargins frame(-1, -1, -1, -1);
    QString title;
    QStringList boxes;
    QTimer inspector;
    QObject::connect(&inspector, &QTimer::timeout, [&] {
        QWidget* progress = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("ProgressWindow") && widget->isVisible() &&
                widget->windowHandle() != nullptr && widget->windowHandle()->isExposed()) {
                progress = widget;
            }
        }
        if (progress == nullptr) {
            return;
        }
        inspector.stop();
        frame = progress->windowHandle()->frameMargins();
        QAccessibleInterface* titleBar = TitleBar(progress);
        if (titleBar == nullptr) {
            progress->close();
            return;
        }
        title = titleBar->text(QAccessible::Name);
        for (QAbstractButton* box : titleBar->object()->findChildren<QAbstractButton*>()) {
            boxes.push_back(box->accessibleName());
        }
        auto* closeBox = titleBar->object()->findChild<QAbstractButton*>();
        const QPoint center = closeBox->mapTo(progress, closeBox->rect().center());
        QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {}, center);
    });
    QTimer answerer;  // should the machine be slow enough for Cancel to ask first
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Yes)->click();
        }
    });
    inspector.start(5);
    answerer.start(10);
    QTest::mouseClick(vcl::Widget(Form1->BitBtn1), Qt::LeftButton);  // returns once it ends

    EXPECT_EQ(frame, QMargins())
        << "Qt draws its own frame, with minimise and maximise boxes, around the window";
    EXPECT_TRUE(title.endsWith("Downloading big.iso")) << title.toStdString();
    EXPECT_EQ(boxes, QStringList{"Close"});
    EXPECT_FALSE(std::filesystem::exists(folder / "big.iso")) << "the close box cancelled it";
    std::filesystem::remove_all(folder);
}

// Whether a file in folder holds some bytes: the part a download writes into.
bool SomeOfItArrived(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_regular_file(error) && entry->file_size(error) > 0) {
            return true;
        }
    }
    return false;
}

// During a download the close box asks the quit question the window
// manager's close box asks on X11, with the same answers: No lets the
// download finish, Yes stops it, keeps what arrived and closes the window.
// The click goes to the window, as the compositor sends it.
TEST_F(MainWindowOnWayland, DuringADownloadTheCloseBoxAsksWhetherToQuit) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("veltrane-wayland-" + std::to_string(getpid()));
    const std::string content(8 * 1024 * 1024, 'w');
    struct Row {
        const char* name;
        QMessageBox::StandardButton answer;
    };
    for (const Row row : {Row{"No", QMessageBox::No}, Row{"Yes", QMessageBox::Yes}}) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(MainWindow()));
        std::atomic<bool> answered = false;
        dltest::TestServer server([&](const dltest::Request& request, int) {
            dltest::Reply reply = dltest::serveContent(request, content, "\"w1\"");
            if (!answered) {
                reply.pace = std::chrono::milliseconds(20);
            }
            return reply;
        });
        Form1->LabeledEdit1->SetText(server.url("/big.iso"));
        Form1->LabeledEdit2->SetText(folder.string());
        Form1->LabeledEdit3->SetText("big.iso");

        QAccessibleInterface* titleBar = TitleBar(MainWindow());
        ASSERT_NE(titleBar, nullptr) << "the window has no title bar";
        auto* closeBox = titleBar->object()->findChild<QAbstractButton*>();
        ASSERT_NE(closeBox, nullptr);
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            // Once some of the body is on the disk: a quit before that keeps nothing.
            if (!SomeOfItArrived(folder)) {
                return;
            }
            clicker.stop();
            const QPoint center = closeBox->mapTo(MainWindow(), closeBox->rect().center());
            QTest::mouseClick(MainWindow()->windowHandle(), Qt::LeftButton, {}, center);
        });
        std::vector<QString> asked;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            asked.push_back(box->text());
            answered = true;
            box->button(row.answer)->click();
        });
        clicker.start(5);
        answerer.start(10);
        QTest::mouseClick(vcl::Widget(Form1->BitBtn1), Qt::LeftButton);  // returns once it ends

        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0],
                  "A download is in progress. Stop it and quit? What has arrived is kept: "
                  "downloading the same address to the same place again continues it.");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            left.push_back(entry.path().filename().string());
        }
        if (row.answer == QMessageBox::No) {
            EXPECT_TRUE(MainWindow()->isVisible());
            EXPECT_EQ(left, std::vector<std::string>{"big.iso"});
        } else {
            EXPECT_FALSE(MainWindow()->isVisible());
            ASSERT_EQ(left.size(), 1u);
            EXPECT_TRUE(left[0].starts_with(".veltrane-") && left[0].ends_with(".part")) << left[0];
        }
    }
    std::filesystem::remove_all(folder);
}

// Runs in the child: the windows, on the compositor the parent started.
int RunTestsOnWayland(const Compositor& compositor) {
    setenv("XDG_RUNTIME_DIR", compositor.RuntimeDir().c_str(), 1);
    setenv("WAYLAND_DISPLAY", compositor.Socket().c_str(), 1);
    // Wayland alone: no fallback to another platform that would pass unseen.
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    CreateVeltrane();
    return RUN_ALL_TESTS();
}

int WaitForChild(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        std::fprintf(stderr, "the test process ended abnormally\n");
        return 1;
    }
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    try {
        const PrivateDesktop desktop;
        const Compositor compositor;
        const pid_t child = fork();
        if (child == 0) {
            std::exit(RunTestsOnWayland(compositor));
        }
        if (child < 0) {
            throw std::runtime_error("cannot start the test process");
        }
        return WaitForChild(child);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
