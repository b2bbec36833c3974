/*
 * Drives vcl::TProgressWindow through Run, which blocks in its own event loop, asks a callback for
 * ProgressReports to show, and returns once Finish has been called. Because Run blocks, the tests
 * act from inside it, through timers, the report callback or a second thread, and copy what they
 * see into locals that are checked after Run returns. A Failsafe is set up before Run in each test
 * so that a hang becomes a failed expectation.
 */
#include "vcl/progress_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "progress_dialog.h"
#include "row_name.h"
#include "vcl/vcl.h"

namespace {

using namespace std::chrono_literals;

// Bounds both the Failsafe and the finisher thread's wait in QuickOperation.
constexpr auto kDeadline = 10s;

// Finds the window by its object name among the application's top-level widgets. It returns null
// while the window is hidden, so callers also use it to ask whether the window is on screen. It
// touches widgets, so it must run on the GUI thread.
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
    report.done = 0.5;
    report.title = "50% Downloading setup.exe";
    report.name = "setup.exe";
    report.origin = "from http://127.0.0.1/setup.exe";
    report.amount = "3.0 MiB of 6.0 MiB";
    report.speed = "1.0 MiB/s, about 3 s left";
    report.status = "Receiving...";
    return report;
}

// Says what a stop asked, as the program's words do once a button acted.
std::function<vcl::ProgressReport()> SayingWhenStopped(const bool& stopped, const char* status) {
    // Holds the caller's flag by reference, so the flag must outlive Run. The stop callback sets
    // it, and the next report asked for carries the new status; a test can therefore tell from the
    // label whether the window asked again after the stop.
    return [&stopped, status] {
        vcl::ProgressReport report = HalfOfSixMegabytes();
        if (stopped) {
            report.status = status;
        }
        return report;
    };
}

// Ends a Run that a broken window would never end, and says so.
class Failsafe {
  public:
    // The timer fires inside Run's event loop and ends it through Finish. Its handler refers to
    // the window, so a Failsafe is declared after the window and destroyed before it. Tests must
    // check Fired(), since a Run ended this way returns just like a normal one.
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
                // Stopped before acting, because act may open a question box with an event loop of
                // its own, and a further tick there would run act a second time.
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
    vcl::TProgressWindow window(nullptr);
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
                // Finish is called off the GUI thread while this callback is still running inside
                // Run, so the request has to reach a loop that is busy at that moment.
                finisher = std::thread([&] { window.Finish(); });
            }
            return HalfOfSixMegabytes();
        },
        [] { ADD_FAILURE() << "cancelled without being asked"; }, 0ms);
    // Not joinable if the failsafe ended Run before the second report. If the thread did start it
    // must be joined, because destroying a joinable std::thread terminates the program.
    if (finisher.joinable()) {
        finisher.join();
    }
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_TRUE(shown);
    EXPECT_EQ(VisibleProgressWindow(), nullptr);
}

TEST(ProgressWindow, ShowsTheTitleAndLinesItIsGiven) {
    vcl::TProgressWindow window(nullptr);
    Failsafe failsafe(window);
    QString amount, speed, status, title, name, origin;
    QProgressBar* bar = nullptr;
    int barValue = 0, barMaximum = 0;
    // Reads the labels while the window is showing and keeps copies, then ends Run so that the
    // checks below work on plain values.
    const WhenShown read([&](QWidget* shown) {
        title = shown->windowTitle();
        name = shown->findChild<QLabel*>("fileLabel")->text();
        origin = shown->findChild<QLabel*>("addressLabel")->text();
        bar = shown->findChild<QProgressBar*>("progressBar");
        barValue = bar->value();
        barMaximum = bar->maximum();
        amount = shown->findChild<QLabel*>("amountLabel")->text();
        speed = shown->findChild<QLabel*>("speedLabel")->text();
        status = shown->findChild<QLabel*>("statusLabel")->text();
        window.Finish();
    });
    window.Run(
        HalfOfSixMegabytes, [] {}, 0ms);
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_EQ(title, "50% Downloading setup.exe") << "what a taskbar shows of the window";
    EXPECT_EQ(amount, "3.0 MiB of 6.0 MiB");
    EXPECT_EQ(speed, "1.0 MiB/s, about 3 s left");
    EXPECT_EQ(status, "Receiving...");
    EXPECT_EQ(name, "setup.exe");
    EXPECT_EQ(origin, "from http://127.0.0.1/setup.exe");
    // Compares against the bar's own maximum, so the test does not depend on the scale the window
    // picks: a maximum of 100 needs 50, one of 1000 needs 500.
    EXPECT_EQ(barValue * 2, barMaximum) << "half way";
}

// A 300-character name and a long address are cut in the middle: the window
// stays narrower than a 1280-pixel screen, its Cancel on it, and the whole
// texts are in the tooltips and what a screen reader says.
TEST(ProgressWindow, ALongNameOrAddressNeverPushesCancelOffTheScreen) {
    // 150 + 146 + 4 = 300 characters. The different letters at the two ends show where the cut
    // falls: a name cut at its end would lose "zz.iso", one cut at its start would lose "aaa".
    const std::string name = std::string(150, 'a') + std::string(146, 'z') + ".iso";
    const std::string address = "http://127.0.0.1/" + std::string(400, 'p') + "/f.iso";
    vcl::TProgressWindow window(nullptr);
    Failsafe failsafe(window);
    QRect frame, cancel;
    QString nameShown, nameTip, nameSpoken, addressTip;
    const WhenShown read([&](QWidget* shown) {
        frame = shown->frameGeometry();
        auto* button = shown->findChild<QPushButton*>("cancelButton");
        // The button's own position is relative to its parent widget, so it is mapped to the
        // window's coordinates before it is compared with the window's width.
        cancel = QRect(button->mapTo(shown, QPoint(0, 0)), button->size());
        auto* label = shown->findChild<QLabel*>("fileLabel");
        nameShown = label->text();
        nameTip = label->toolTip();
        nameSpoken = label->accessibleName();
        addressTip = shown->findChild<QLabel*>("addressLabel")->toolTip();
        window.Finish();
    });
    window.Run(
        [&] {
            vcl::ProgressReport report = HalfOfSixMegabytes();
            report.name = name;
            report.origin = "from " + address;
            return report;
        },
        [] {}, 0ms);
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_LE(frame.width(), 1280);
    EXPECT_LE(cancel.right(), frame.width()) << "Cancel is inside the window";
    EXPECT_TRUE(nameShown.startsWith("aaa") && nameShown.endsWith("zz.iso"))
        << nameShown.toStdString();
    // Needed beside the check of both ends, which an uncut name would pass as well.
    EXPECT_LT(nameShown.size(), static_cast<qsizetype>(name.size()));
    EXPECT_EQ(nameTip.toStdString(), name);
    EXPECT_EQ(nameSpoken.toStdString(), name);
    EXPECT_EQ(addressTip.toStdString(), "from " + address);
}

struct CancelCase {
    const char* name;
    std::function<void(QWidget*)> cancel;
};

// kQuestions takes these rows by index, 0 for the button, 1 for Escape and 2 for the close box, so
// a change of order here changes what its rows do.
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
    vcl::TProgressWindow window(nullptr);
    Failsafe failsafe(window);
    int cancels = 0;
    bool stopped = false;
    QString status;
    const WhenShown cancel([&](QWidget* shown) {
        GetParam().cancel(shown);
        GetParam().cancel(shown);  // a second time changes nothing
        // Read before control returns to Run's loop, so the new status must have been fetched and
        // shown while the cancel itself was handled, not at a later periodic update.
        status = shown->findChild<QLabel*>("statusLabel")->text();
        EXPECT_TRUE(shown->isVisible()) << "the window went before the operation ended";
        // Cancelling only asks the operation to stop. The window stays up until Finish says that
        // the operation has ended, which is why it is still expected to be visible just above.
        window.Finish();
    });
    window.Run(
        SayingWhenStopped(stopped, "Cancelling..."),
        [&] {
            ++cancels;
            stopped = true;
        },
        0ms);
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(status, "Cancelling...") << "what the cancel changed shows at once";
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressCancel, ::testing::ValuesIn(kCancels), RowName());

// Whatever a stall and its aftermath make the window say, it keeps the
// width it showed with.
TEST(ProgressWindow, KeepsItsWidthThroughAStall) {
    // Several hundred characters long, so a status label that grew with its text would widen the
    // window well past the limit checked at the end.
    const std::string longStatus = "The server stopped sending the rest of the file because " +
                                   std::string(300, 'x') + "; trying again in 16 s (5 of 5)";
    // Reports 0 and 5 stay as they are. The window thus goes from ordinary text through the
    // extremes and back, which catches shrinking as well as growing.
    std::vector<vcl::ProgressReport> reports(6, HalfOfSixMegabytes());
    reports[1].speed.clear();
    // 41666 days and 16 hours are exactly 1,000,000 hours, a far longer text than the usual speed
    // line.
    reports[2].speed = "Waiting for the server: nothing has arrived for 41666 d 16 h";
    // 16 EiB is 2 to the power 64 bytes, the upper end of what a 64-bit byte count can reach.
    reports[3].amount = "16.0 EiB of 1 byte";
    reports[3].done = 1;
    reports[4].status = longStatus;
    reports[4].name = std::string(400, 'n') + ".iso";
    reports[4].title = "50% Downloading " + reports[4].name;
    vcl::TProgressWindow window(nullptr);
    Failsafe failsafe(window);
    std::vector<int> widths;
    std::size_t next = 0;
    window.Run(
        [&] {
            // Each sample after the first sees what the one before it showed.
            if (QWidget* shown = VisibleProgressWindow()) {
                widths.push_back(shown->frameGeometry().width());
            }
            // Six reports take seven calls. The first call finds no window and records nothing,
            // calls two to seven each record the width left by the report before, and the seventh
            // also finishes. A report still has to be returned then, so the last one is repeated.
            if (next == reports.size()) {
                window.Finish();
                return reports.back();
            }
            return reports[next++];
        },
        [] {}, 0ms);
    EXPECT_FALSE(failsafe.Fired());
    // Stops the test if a width is missing. Without it an empty list would make the loop pass
    // unnoticed, and front() below would be undefined.
    ASSERT_EQ(widths.size(), reports.size());
    for (const int width : widths) {
        EXPECT_EQ(width, widths.front());
    }
    EXPECT_LE(widths.front(), 1280);
}

// The person's answer to Cancel's question, or the operation ending first.
enum class Answer { Yes, No, OperationEnds };

struct QuestionCase {
    const char* name;
    std::function<void(QWidget*)> cancel;
    Answer answer;
    int cancels;  // how many times onCancel ran
};

// Copies the functions out of kCancels while the program's static objects are initialised. This
// works because kCancels is defined earlier in the same source file and is therefore initialised
// first.
const QuestionCase kQuestions[] = {
    {"cancel_then_yes", kCancels[0].cancel, Answer::Yes, 1},
    {"cancel_then_no", kCancels[0].cancel, Answer::No, 0},
    {"escape_then_yes", kCancels[1].cancel, Answer::Yes, 1},
    {"escape_then_no", kCancels[1].cancel, Answer::No, 0},
    {"close_box_then_no", kCancels[2].cancel, Answer::No, 0},
    {"cancel_then_the_operation_ends", kCancels[0].cancel, Answer::OperationEnds, 0},
};

class CancelQuestion : public ::testing::TestWithParam<QuestionCase> {};

// Cancel, Escape and the close box ask the question Cancel asks, No by
// default; only Yes cancels, and No leaves the operation running as it was.
TEST_P(CancelQuestion, OnlyYesCancels) {
    const QuestionCase& row = GetParam();
    vcl::TProgressWindow window(nullptr);
    Failsafe failsafe(window);
    int cancels = 0;
    bool stopped = false;
    QString asked, status;
    QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
    bool cancelEnabled = false;
    bool cancelled = false;
    QWidget* progress = nullptr;
    QTimer answerer;
    // Cancelling does not return while the question is open, so the answer has to come from a
    // timer that runs in the question's own event loop.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast also gives null when the active modal widget is something other than a message
        // box, so the timer keeps trying until the question itself is up.
        if (box == nullptr) {
            return;
        }
        answerer.stop();
        // The whole question, as a screen reader says it, without the marks
        // that tell where its lines may break.
        asked = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->accessibleName();
        byDefault = box->standardButton(box->defaultButton());
        if (row.answer == Answer::OperationEnds) {
            // Ends the operation with the question still unanswered. The window has to take the
            // question down by itself, or the cancel call below would not return. Finish is then
            // called a second time at the end of that handler, so repeated calls must be harmless.
            window.Finish();
            return;
        }
        box->button(row.answer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    const WhenShown cancel([&](QWidget* shown) {
        progress = shown;
        // Must be started before the cancel, because that call blocks until somebody answers.
        answerer.start(10ms);
        // Returns once the question is answered (or the operation ended).
        row.cancel(shown);
        // Reached only when the cancel call has returned, so the check after Run tells an answered
        // question from one that was still open.
        cancelled = true;
        status = shown->findChild<QLabel*>("statusLabel")->text();
        cancelEnabled = shown->findChild<QPushButton*>("cancelButton")->isEnabled();
        window.Finish();
    });
    window.Run(
        SayingWhenStopped(stopped, "Cancelling..."),
        {.onCancel =
             [&] {
                 ++cancels;
                 stopped = true;
             },
         .onPause = [] { ADD_FAILURE() << "paused without being asked"; },
         .cancelQuestion =
             [](const vcl::ProgressReport& report) { return "Throw away " + report.amount + "?"; }},
        0ms);
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(asked, "Throw away 3.0 MiB of 6.0 MiB?");
    EXPECT_EQ(byDefault, QMessageBox::No);
    EXPECT_EQ(cancels, row.cancels);
    // The row where the operation ends first shares the other branch with No: neither runs
    // onCancel, so the status and the button must be as they were.
    if (row.answer == Answer::Yes) {
        EXPECT_EQ(status, "Cancelling...");
        EXPECT_FALSE(cancelEnabled);
    } else {
        EXPECT_EQ(status, "Receiving...");
        EXPECT_TRUE(cancelEnabled) << "Cancel can still be pressed";
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the question is gone";
}

INSTANTIATE_TEST_SUITE_P(Table, CancelQuestion, ::testing::ValuesIn(kQuestions), RowName());

// Pause stops and keeps: it runs onPause once, and nothing cancels after it.
TEST(ProgressWindow, PauseRunsOnceAndThenNothingCancels) {
    vcl::TProgressWindow window(nullptr);
    Failsafe failsafe(window);
    int pauses = 0;
    bool stopped = false;
    QString status;
    bool pauseEnabled = true;
    // Pauses, then tries each further way to stop short of the close box: a second Pause, Escape
    // and a click on Cancel. The onCancel given to Run fails the test if one of them gets through,
    // and the counter catches a repeated pause.
    const WhenShown pause([&](QWidget* shown) {
        auto* button = shown->findChild<QPushButton*>("pauseButton");
        EXPECT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(shown, Qt::Key_Escape);
        QTest::mouseClick(shown->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        status = shown->findChild<QLabel*>("statusLabel")->text();
        pauseEnabled = button->isEnabled();
        window.Finish();
    });
    window.Run(SayingWhenStopped(stopped, "Pausing..."),
               {.onCancel = [] { ADD_FAILURE() << "cancelled after a pause"; },
                .onPause =
                    [&] {
                        ++pauses;
                        stopped = true;
                    },
                .cancelQuestion = {}},
               0ms);
    EXPECT_FALSE(failsafe.Fired());
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(status, "Pausing...");
    EXPECT_FALSE(pauseEnabled);
}

struct QuickCase {
    const char* name;
    bool finishBeforeRun;
};

const QuickCase kQuick[] = {
    {"finished_before_run_starts", true},
    {"finished_from_another_thread_while_waiting", false},
};

class QuickOperation : public ::testing::TestWithParam<QuickCase> {};

// Run is told to wait an hour before showing the window, so it can return within the failsafe's
// ten seconds only if Finish cuts that wait short. The report callback must not have run either,
// as reports are needed only for a window that shows.
TEST_P(QuickOperation, NeverShowsTheWindow) {
    vcl::TProgressWindow window(nullptr);
    Failsafe failsafe(window);
    std::promise<void> waiting;
    std::thread finisher([&, future = waiting.get_future()] {
        // The wait has a limit, so the thread ends and can be joined even if the promise is never
        // fulfilled.
        future.wait_for(kDeadline);
        window.Finish();
    });
    if (GetParam().finishBeforeRun) {
        waiting.set_value();
        // Joining before Run makes sure that Finish has already been called. Run must remember
        // that earlier call instead of waiting for a new one.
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
    // The row that finished early has already joined its thread, and joining it again would throw.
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
    // The delay is the time Run waits before showing its window. With 10 s the clicks come long
    // before that, with 0 ms they come after it.
    const Row rows[] = {{"before the window shows", 10s}, {"while it shows", 0ms}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QPushButton other("Download");
        other.show();
        // The click has to go to a window that is really on screen, otherwise a count of zero
        // would prove nothing about the progress window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        int clicks = 0;
        QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });

        vcl::TProgressWindow window(nullptr);
        Failsafe failsafe(window);
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            clicker.stop();
            QTest::mouseClick(&other, Qt::LeftButton);
            // Space presses a focused push button, so keyboard activation is covered as well as
            // the mouse.
            QTest::keyClick(&other, Qt::Key_Space);
            window.Finish();
        });
        // When the window shows at once, the longer 50 ms gives it time to appear before the
        // clicks; otherwise 10 ms is enough.
        clicker.start(row.showAfter == 0ms ? 50ms : 10ms);
        window.Run(
            HalfOfSixMegabytes, [] {}, row.showAfter);
        // Delivers whatever is still queued once Run has returned. A click that had only been
        // postponed would reach the button here and be counted.
        QCoreApplication::processEvents();

        EXPECT_FALSE(failsafe.Fired());
        EXPECT_EQ(clicks, 0);
        // Afterwards the window takes clicks again.
        QTest::mouseClick(&other, Qt::LeftButton);
        EXPECT_EQ(clicks, 1);
    }
}

}  // namespace
