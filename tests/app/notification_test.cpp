// Every download that saves its file ends with a desktop notification that
// says where the file went and opens its folder, however short it was, and
// with the same word in the main window's notice line, which is all there
// is where no notification service runs. The desktop is the tests' own
// session bus, with a small notification service of the tests' own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Unit1.h"
#include "command_support.h"
#include "identity.h"
#include "notification_service.h"
#include "private_desktop.h"
#include "test_server.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Stands in for the file manager: remembers every folder it is asked to show.
class FileManager : public QObject {
    Q_OBJECT

  public:
    FileManager() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Show"); }
    ~FileManager() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    std::vector<QUrl> shown;

  public Q_SLOTS:
    void Show(const QUrl& url) { shown.push_back(url); }
};

// Stands in for a dock: every progress the program tells for its icon.
class Dock : public QObject {
    Q_OBJECT

  public:
    explicit Dock(const QString& busAddress)
        : bus_(QDBusConnection::connectToBus(busAddress, QStringLiteral("dock"))) {
        bus_.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                     QStringLiteral("Update"), this, SLOT(Update(QString, QVariantMap)));
    }
    ~Dock() override { QDBusConnection::disconnectFromBus(QStringLiteral("dock")); }

    struct Told {
        QString app;
        QVariantMap properties;
    };
    std::vector<Told> told;

  public Q_SLOTS:
    void Update(const QString& app, const QVariantMap& properties) {
        told.push_back({app, properties});
    }

  private:
    QDBusConnection bus_;
};

// A file whose answer waits until the progress window is on screen, so the
// download is a long one however fast the machine.
class SlowToAnswer {
  public:
    SlowToAnswer()
        : server_([this](const dltest::Request&, int) {
              const auto deadline = std::chrono::steady_clock::now() + 10s;
              while (!progressShown && std::chrono::steady_clock::now() < deadline) {
                  std::this_thread::sleep_for(5ms);
              }
              dltest::Reply reply;
              reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"big.iso\"");
              reply.body = "the whole file";
              return reply;
          }),
          watcher_([this](QWidget*) {
              progressShown = VisibleProgressWindow() != nullptr;
              return false;
          }) {}

    std::string Url() { return server_.url("/download?id=7"); }
    std::atomic<bool> progressShown = false;

  private:
    dltest::TestServer server_;
    ModalWatcher watcher_;
};

TEST_F(DownloadCommand, ALongDownloadEndsWithANotificationThatOpensItsFolder) {
    NotificationService service(QString::fromStdString(Desktop().BusAddress()));
    ASSERT_TRUE(service.Registered());
    FileManager fileManager;
    SlowToAnswer server;
    std::ofstream(folder_ / "big.iso") << "an older file";
    Type(server.Url(), folder_.string(), "");
    const ShownMessage message = PressDownloadAndReadMessage();

    EXPECT_TRUE(server.progressShown);
    EXPECT_FALSE(message.shown) << message.text.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.Notifications().empty(); }, 10000));
    const NotificationService::Shown& shown = service.Notifications().front();
    EXPECT_EQ(shown.summary.toStdString(), "Saved big (1).iso in " + folder_.filename().string());
    EXPECT_EQ(shown.body.toStdString(), folder_.string());
    EXPECT_EQ(shown.appName, "Veltrane");
    EXPECT_EQ(shown.hints.value("desktop-entry").toString().toStdString(), veltrane::kDesktopId);
    EXPECT_TRUE(shown.actions.contains("Open Folder")) << shown.actions.join(",").toStdString();
    EXPECT_EQ(ReadFile(folder_ / "big (1).iso"), "the whole file");

    service.InvokeAction(shown.id, QStringLiteral("open"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.empty(); }, 10000));
    EXPECT_EQ(fileManager.shown.front(),
              QUrl::fromLocalFile(QString::fromStdString(folder_.string())));
}

// hello.txt arrives before the progress window could show; it is told all
// the same, so that pressing again (for hello (1).txt) is no one's guess.
TEST_F(DownloadCommand, AQuickDownloadIsToldToo) {
    NotificationService service(QString::fromStdString(Desktop().BusAddress()));
    ASSERT_TRUE(service.Registered());
    dltest::TestServer server([](const dltest::Request&, int) {
        dltest::Reply reply;
        reply.body = "hello";
        return reply;
    });
    Type(server.url("/hello.txt"), folder_.string(), "");
    const ShownMessage message = PressDownloadAndReadMessage();

    const std::string saved = "Saved hello.txt in " + folder_.filename().string();
    EXPECT_EQ(ReadFile(folder_ / "hello.txt"), "hello");
    EXPECT_FALSE(message.shown) << message.text.toStdString();
    EXPECT_EQ(Form1->Panel1->Caption(), saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.Notifications().empty(); }, 10000));
    EXPECT_EQ(service.Notifications().front().summary.toStdString(), saved);
}

TEST_F(DownloadCommand, WithoutANotificationServiceTheWindowSaysWhereTheFileWent) {
    struct Row {
        const char* name;
        bool longEnoughToShowProgress;
    };
    for (const Row row : {Row{"a quick download", false}, Row{"a long download", true}}) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        dltest::TestServer quick([](const dltest::Request&, int) {
            dltest::Reply reply;
            reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"big.iso\"");
            reply.body = "the whole file";
            return reply;
        });
        SlowToAnswer slow;
        Type(row.longEnoughToShowProgress ? slow.Url() : quick.url("/download?id=7"),
             folder_.string(), "");
        const ShownMessage message = PressDownloadAndReadMessage();

        if (row.longEnoughToShowProgress) {
            EXPECT_TRUE(slow.progressShown);
        }
        EXPECT_FALSE(message.shown) << message.text.toStdString();
        EXPECT_EQ(ReadFile(folder_ / "big.iso"), "the whole file");
        EXPECT_EQ(Form1->Panel1->Caption(), "Saved big.iso in " + folder_.filename().string());
    }
}

// While the progress window shows, the dock draws how much has arrived over
// the program's icon, and the drawing goes when the download ends.
TEST_F(DownloadCommand, TheDockShowsTheProgressOverTheIconUntilTheDownloadEnds) {
    Dock dock(QString::fromStdString(Desktop().BusAddress()));
    dltest::TestServer server([](const dltest::Request&, int) {
        dltest::Reply reply;
        reply.body = std::string(64 * 1024 * 1024, 'd');
        reply.pace = 20ms;
        return reply;
    });
    Type(server.url("/big.iso"), folder_.string(), "");
    std::vector<ShownMessage> asked;
    ModalWatcher watcher(FirstOf({AnswerQuestions(asked, QMessageBox::Yes), [&](QWidget* shown) {
                                      // Told twice: the dock has seen it move.
                                      auto* cancel = shown->findChild<QPushButton*>("cancelButton");
                                      if (cancel == nullptr || dock.told.size() < 2) {
                                          return false;
                                      }
                                      cancel->click();
                                      return true;
                                  }}));
    PressDownload();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !dock.told.empty() &&
                   !dock.told.back().properties.value("progress-visible").toBool();
        },
        5000))
        << "the progress drawn over the icon goes with the download";

    ASSERT_GE(dock.told.size(), 3u);
    double last = 0;
    for (std::size_t i = 0; i + 1 < dock.told.size(); ++i) {
        const Dock::Told& told = dock.told[i];
        EXPECT_EQ(told.app, QStringLiteral("application://%1.desktop")
                                .arg(QString::fromUtf8(veltrane::kDesktopId)));
        EXPECT_TRUE(told.properties.value("progress-visible").toBool());
        const double progress = told.properties.value("progress").toDouble();
        EXPECT_GE(progress, last);
        EXPECT_LE(progress, 1.0);
        last = progress;
    }
    EXPECT_GT(last, 0.0);
}

}  // namespace

#include "notification_test.moc"
