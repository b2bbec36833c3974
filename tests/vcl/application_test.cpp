/*
 * Drives vcl::Application's main loop and message boxes through real Qt widgets. Run and
 * MessageBox both block their caller, so a test sets its QTimers first and does its acting and
 * looking from their callbacks, inside the running event loop. What the callbacks see is copied
 * into locals and mostly checked once the blocking call has returned. The tests share the one
 * Application, so a test that creates forms must see them destroyed before it ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

using namespace std::chrono_literals;

// Ends a Run that would otherwise never end, with a code the test can see.
class RunFailsafe {
  public:
    // Run is expected to return 0, so a timeout shows as a failed comparison with 99.
    static constexpr int kCode = 99;
    RunFailsafe() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] { QCoreApplication::exit(kCode); });
        timer_.start(10s);
    }

  private:
    // As a member, the timer dies with the guard, so a Run that ended in time leaves no exit
    // pending for a later one.
    QTimer timer_;
};

// A main form whose closing can be refused once.
class RefusingForm : public vcl::TForm {
  public:
    explicit RefusingForm(vcl::TComponent* owner) : vcl::TForm(owner) {}
    // With refusals at 1, the first call compares 1 and refuses, and the second compares 0 and
    // allows. Later calls go on allowing as the count falls below zero.
    bool CloseQuery() override { return refusals-- <= 0; }
    int refusals = 0;
};

TEST(Application, ClosingTheMainFormEndsRunWithAnotherFormVisibleAndDestroysBoth) {
    RefusingForm* main = nullptr;
    vcl::TForm* help = nullptr;
    vcl::Application->CreateForm(main);
    vcl::Application->CreateForm(help);
    ASSERT_EQ(vcl::Application->MainForm(), main);
    main->refusals = 1;
    // Run destroys the forms, after which main and help dangle. A QPointer turns null when its
    // widget dies, so it can still be asked then.
    const QPointer<QWidget> mainWindow = vcl::Widget(main);
    const QPointer<QWidget> helpWindow = vcl::Widget(help);
    bool stillOpenAfterRefusal = false;
    // The callback waits for the event loop, so its steps happen inside Run, with both forms
    // already created.
    QTimer::singleShot(0ms, [&] {
        help->Show();
        help->Close();  // not the main form: only hidden
        help->Show();
        main->Close();  // refused by CloseQuery
        // Read between the two closes: the refused one must leave both windows up, and the next
        // one ends Run.
        stillOpenAfterRefusal = main->Visible() && help->Visible();
        main->Close();
    });
    RunFailsafe failsafe;
    EXPECT_EQ(vcl::Application->Run(), 0);
    EXPECT_TRUE(stillOpenAfterRefusal);
    EXPECT_TRUE(mainWindow.isNull());
    EXPECT_TRUE(helpWindow.isNull());
    EXPECT_EQ(vcl::Application->MainForm(), nullptr);
    EXPECT_EQ(vcl::Application->ComponentCount(), 0);
}

TEST(Application, MessageBoxIsModalOwnedByTheMainFormAndAnswers) {
    vcl::TForm* main = nullptr;
    vcl::Application->CreateForm(main);
    main->Show();
    // The box may be gone when MessageBox returns, so this pointer is later compared with null and
    // not followed.
    QMessageBox* seen = nullptr;
    QString text;
    QTimer poll;
    // The box exists only while MessageBox blocks, so the timer looks every 10 ms until one is the
    // active modal widget. It stops before the click, so the box is answered once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            seen = box;
            text = box->text();
            EXPECT_EQ(box->parentWidget(), vcl::Widget(main));
            EXPECT_EQ(box->windowTitle(), "Veltrane");
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(10ms);
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] {
        // Closing whatever is modal lets MessageBox return, so a box that was not recognised fails
        // the checks below instead of hanging the test.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    failsafe.start(10s);
    const int answer = vcl::Application->MessageBox("Nothing was saved.", "Veltrane",
                                                    vcl::MB_OK | vcl::MB_ICONERROR);
    EXPECT_EQ(answer, vcl::IDOK);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(text, "Nothing was saved.");
    // No Run takes place here to destroy the main form, and the next test must not find it.
    delete main;
}

TEST(Application, MessageBoxAnswersEnterWithItsDefaultAnswer) {
    const struct {
        const char* name;
        int flags;
        int answer;
    } rows[] = {
        {"the first answer by default", vcl::MB_YESNO | vcl::MB_ICONQUESTION, vcl::IDYES},
        {"the second when asked for", vcl::MB_YESNO | vcl::MB_ICONQUESTION | vcl::MB_DEFBUTTON2,
         vcl::IDNO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll.stop();
                // The key goes to the box and not to one of its buttons, so the box's default
                // button decides the answer.
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        poll.start(10ms);
        EXPECT_EQ(vcl::Application->MessageBox("Replace it?", "Veltrane", row.flags), row.answer);
    }
}

// A name far wider than the screen, as the person may type one, is cut in the
// middle: the box fits a 1280-pixel screen, the sentence around the name is
// whole, and the whole text is in the tooltip and is what a screen reader says.
TEST(Application, MessageBoxCutsALongNameInTheMiddle) {
    // 150 + 146 + 4 = 300 characters. The a's and z's tell which end of the name a piece of the
    // shown text comes from.
    const std::string name = std::string(150, 'a') + std::string(146, 'z') + ".iso";
    const std::string text = "Nothing was saved to /home/p/" + name +
                             ", and any file already "
                             "there was left as it was.";
    QRect frame;
    QString shown, tip, spoken;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            // Everything is copied before the click, which ends the box.
            frame = box->frameGeometry();
            auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            // Without the invisible marks that say where lines may break.
            shown = label->text().remove(QChar(0x200B)).remove(QChar(0x2060));
            tip = label->toolTip();
            spoken = label->accessibleName();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(10ms);
    vcl::Application->MessageBox(text, "Veltrane", vcl::MB_OK | vcl::MB_ICONERROR);
    EXPECT_LE(frame.width(), 1280);
    EXPECT_TRUE(shown.startsWith("Nothing was saved to /home/p/aaa")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("zz.iso, and any file already there")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << "the cut is marked";
    // Tooltip and spoken name are compared without removing the line-break marks, so a mark in
    // either would fail here.
    EXPECT_EQ(tip.toStdString(), text);
    EXPECT_EQ(spoken.toStdString(), text);
}

}  // namespace
