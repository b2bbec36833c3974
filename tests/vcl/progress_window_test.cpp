#include "vcl/progress_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "row_name.h"
#include "vcl/vcl.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 10s;

QWidget* VisibleProgressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("ProgressWindow") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

vcl::ProgressReport HalfOfSixMegabytes() {
    vcl::ProgressReport report;
    report.received = 3 * 1024 * 1024;
    report.total = 6 * 1024 * 1024;
    report.bytesPerSecond = 1024 * 1024;
    report.status = "Receiving...";
    return report;
}

// Ends a Run that a broken window would never end, and says so.
class Failsafe {
  public:
    explicit Failsafe(vcl::TProgressWindow& window) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [&] {
            fired_ = true;
            window.Finish();
        });
        timer_.start(kDeadline);
    }
    bool Fired() const { return fired_; }

  private:
    QTimer timer_;
    bool fired_ = false;
};

// Acts once the progress window is on screen, checking from Run's own loop.
class WhenShown {
  public:
    explicit WhenShown(std::function<void(QWidget*)> act) {
        QObject::connect(&poll_, &QTimer::timeout, [this, act = std::move(act)] {
            if (QWidget* shown = VisibleProgressWindow()) {
                poll_.stop();
                act(shown);
            }
        });
        poll_.start(10ms);
    }

  private:
    QTimer poll_;
};

TEST(ProgressWindow, FinishFromAnotherThreadEndsRunWhileTheWindowShows) {
    vcl::TProgressWindow window(nullptr, "setup.exe", "http://127.0.0.1/setup.exe");
    Failsafe failsafe(window);
    int samples = 0;
    bool shown = false;
    std::thread finisher;
    window.Run(
        [&] {
            // The first sample fills the window before it shows; from the
            // second on it is on screen.
            if (++samples == 2) {
                shown = VisibleProgressWindow() != nullptr;
                finisher = std::thread([&] { window.Finish(); });
            }
            return HalfOfSixMegabytes();
        },
        [] { ADD_FAILURE() << "cancelled without being asked"; }, 0ms);
    if (finisher.joinable()) {
        finisher.join();
    }
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_TRUE(shown);
    EXPECT_EQ(VisibleProgressWindow(), nullptr);
}

TEST(ProgressWindow, ShowsAmountsSpeedTimeLeftAndStatus) {
    vcl::TProgressWindow window(nullptr, "setup.exe", "http://127.0.0.1/setup.exe");
    Failsafe failsafe(window);
    QString amount, speed, status;
    const WhenShown read([&](QWidget* shown) {
        amount = shown->findChild<QLabel*>("amountLabel")->text();
        speed = shown->findChild<QLabel*>("speedLabel")->text();
        status = shown->findChild<QLabel*>("statusLabel")->text();
        window.Finish();
    });
    window.Run(
        HalfOfSixMegabytes, [] {}, 0ms);
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_EQ(amount, "3.0 MiB of 6.0 MiB");
    EXPECT_EQ(speed, "1.0 MiB/s, about 3 s left");
    EXPECT_EQ(status, "Receiving...");
}

// A 300-character name and a long address are cut in the middle: the window
// stays narrower than a 1280-pixel screen, its Cancel on it, and the whole
// texts are in the tooltips and what a screen reader says.
TEST(ProgressWindow, ALongNameOrAddressNeverPushesCancelOffTheScreen) {
    const std::string name = std::string(150, 'a') + std::string(146, 'z') + ".iso";
    const std::string address = "http://127.0.0.1/" + std::string(400, 'p') + "/f.iso";
    vcl::TProgressWindow window(nullptr, name, address);
    Failsafe failsafe(window);
    QRect frame, cancel;
    QString nameShown, nameTip, nameSpoken, addressTip;
    const WhenShown read([&](QWidget* shown) {
        frame = shown->frameGeometry();
        auto* button = shown->findChild<QPushButton*>("cancelButton");
        cancel = QRect(button->mapTo(shown, QPoint(0, 0)), button->size());
        auto* label = shown->findChild<QLabel*>("fileLabel");
        nameShown = label->text();
        nameTip = label->toolTip();
        nameSpoken = label->accessibleName();
        addressTip = shown->findChild<QLabel*>("addressLabel")->toolTip();
        window.Finish();
    });
    window.Run(
        HalfOfSixMegabytes, [] {}, 0ms);
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_LE(frame.width(), 1280);
    EXPECT_LE(cancel.right(), frame.width()) << "Cancel is inside the window";
    EXPECT_TRUE(nameShown.startsWith("aaa") && nameShown.endsWith("zz.iso"))
        << nameShown.toStdString();
    EXPECT_LT(nameShown.size(), static_cast<qsizetype>(name.size()));
    EXPECT_EQ(nameTip.toStdString(), name);
    EXPECT_EQ(nameSpoken.toStdString(), name);
    EXPECT_EQ(addressTip.toStdString(), "from " + address);
}

struct CancelCase {
    const char* name;
    std::function<void(QWidget*)> cancel;
};

const CancelCase kCancels[] = {
    {"the_cancel_button",
     [](QWidget* w) {
         QTest::mouseClick(w->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
     }},
    {"escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
    {"the_close_box", [](QWidget* w) { w->close(); }},
};

class ProgressCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(ProgressCancel, CallsOnCancelOnceAndSaysCancelling) {
    vcl::TProgressWindow window(nullptr, "setup.exe", "http://127.0.0.1/setup.exe");
    Failsafe failsafe(window);
    int cancels = 0;
    QString status;
    const WhenShown cancel([&](QWidget* shown) {
        GetParam().cancel(shown);
        GetParam().cancel(shown);  // a second time changes nothing
        status = shown->findChild<QLabel*>("statusLabel")->text();
        EXPECT_TRUE(shown->isVisible()) << "the window went before the operation ended";
        window.Finish();
    });
    window.Run(
        HalfOfSixMegabytes, [&] { ++cancels; }, 0ms);
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(status, "Cancelling...");
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressCancel, ::testing::ValuesIn(kCancels), RowName());

struct QuickCase {
    const char* name;
    bool finishBeforeRun;
};

const QuickCase kQuick[] = {
    {"finished_before_run_starts", true},
    {"finished_from_another_thread_while_waiting", false},
};

class QuickOperation : public ::testing::TestWithParam<QuickCase> {};

TEST_P(QuickOperation, NeverShowsTheWindow) {
    vcl::TProgressWindow window(nullptr, "small.txt", "http://127.0.0.1/small.txt");
    Failsafe failsafe(window);
    std::promise<void> waiting;
    std::thread finisher([&, future = waiting.get_future()] {
        future.wait_for(kDeadline);
        window.Finish();
    });
    if (GetParam().finishBeforeRun) {
        waiting.set_value();
        finisher.join();
    } else {
        // Runs inside Run's loop, so Finish arrives while it waits.
        QTimer::singleShot(0ms, [&] { waiting.set_value(); });
    }
    bool sampled = false;
    window.Run(
        [&] {
            sampled = true;
            return vcl::ProgressReport{};
        },
        [] {}, std::chrono::hours(1));
    if (finisher.joinable()) {
        finisher.join();
    }
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_FALSE(sampled);
    EXPECT_EQ(VisibleProgressWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, QuickOperation, ::testing::ValuesIn(kQuick), RowName());

}  // namespace

namespace {

// A click made while the operation runs must never act, not even once it has
// ended: a double-click on the download button would otherwise start a second
// download right after the first.
TEST(ProgressWindow, ClicksOnOtherWindowsDuringTheWaitAreDroppedNotDeferred) {
    struct Row {
        const char* name;
        std::chrono::milliseconds showAfter;
    };
    const Row rows[] = {{"before the window shows", 10s}, {"while it shows", 0ms}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QPushButton other("Download");
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        int clicks = 0;
        QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });

        vcl::TProgressWindow window(nullptr, "setup.exe", "http://127.0.0.1/setup.exe");
        Failsafe failsafe(window);
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            clicker.stop();
            QTest::mouseClick(&other, Qt::LeftButton);
            QTest::keyClick(&other, Qt::Key_Space);
            window.Finish();
        });
        clicker.start(row.showAfter == 0ms ? 50ms : 10ms);
        window.Run(
            HalfOfSixMegabytes, [] {}, row.showAfter);
        QCoreApplication::processEvents();

        EXPECT_FALSE(failsafe.Fired());
        EXPECT_EQ(clicks, 0);
        // Afterwards the window takes clicks again.
        QTest::mouseClick(&other, Qt::LeftButton);
        EXPECT_EQ(clicks, 1);
    }
}

}  // namespace
