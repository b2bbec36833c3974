/*
 * Drives the real main and help windows, Form1 and Form2, through Qt mouse and key events and
 * checks how the help window opens, closes and looks. Most tests run on a fixture that first shows
 * Form1 and waits until it is active, and that hides Form2 afterwards. Both forms are globals that
 * outlive a single test, so a test that changes one has to put it back. The last test runs the
 * event loop in a child process, because it ends the program.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "Unit1.h"
#include "Unit2.h"
#include "identity.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

QWidget* MainWindowWidget() {
    return vcl::Widget(Form1);
}
QWidget* HelpWindowWidget() {
    return vcl::Widget(Form2);
}

void PressHelp() {
    QTest::mouseClick(vcl::Widget(Form1->Button1), Qt::LeftButton);
}

// Unites the geometry of the screens, starting from a null rectangle, which adds nothing to the
// union. With a screen placed left of or above the primary one, the left or top edge is negative,
// so callers must not take the origin to be 0,0.
QRect Desktop() {
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens()) {
        desktop |= screen->geometry();
    }
    return desktop;
}

class HelpWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        Form1->Show();
        // Activation is asynchronous under a window system, so the wait comes before any click or
        // key. A failed wait here is fatal and the test body does not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(MainWindowWidget()));
    }
    // Hides the window and keeps it, so the next test starts with help closed but with the same
    // Form2.
    void TearDown() override { Form2->Hide(); }
};

TEST_F(HelpWindow, ExistsHiddenBeforeHelpIsPressed) {
    ASSERT_NE(Form2, nullptr);
    EXPECT_FALSE(HelpWindowWidget()->isVisible());
    EXPECT_EQ(vcl::Application->MainForm(), Form1);
}

TEST_F(HelpWindow, HelpPressedAgainBringsTheSameWindowToTheFront) {
    for (int press = 0; press < 3; ++press) {
        PressHelp();
        EXPECT_TRUE(QTest::qWaitForWindowActive(HelpWindowWidget())) << "press " << press;
        // Puts the main window in front again, so the next press has to raise a help window that
        // is already visible behind it.
        MainWindowWidget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(MainWindowWidget()));
    }
    int helpWindows = 0;
    // topLevelWidgets also lists hidden windows, hence the isVisible check. Each match adds 1, so
    // a new window for every press would give 3 here.
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        helpWindows += window->isVisible() && window->windowTitle() == "Veltrane - Help...";
    }
    EXPECT_EQ(helpWindows, 1);
}

TEST_F(HelpWindow, IsCentredOverTheMainWindowOnlyTheFirstTime) {
    PressHelp();
    QWidget* help = HelpWindowWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));

    // Centred on the main window, but never left of or above the desktop.
    const QRect frame = help->frameGeometry();
    // The top left corner that puts the two centres together, frames included. For example, a main
    // window centred at 400,300 and a help frame of 600 by 660 give 100,-30, and the next lines
    // raise the -30 to the top of the desktop.
    QPoint expected = MainWindowWidget()->frameGeometry().center() -
                      QPoint(frame.width() / 2, frame.height() / 2);
    expected.setX(std::max(expected.x(), Desktop().left()));
    expected.setY(std::max(expected.y(), Desktop().top()));
    // Allows two pixels in total over both axes, since halving odd sizes in whole numbers rounds.
    EXPECT_LE((frame.topLeft() - expected).manhattanLength(), 2);

    // Moved, resized and hidden, it comes back where and as it was left.
    const QRect designed = help->geometry();
    help->setGeometry(QRect(40, 30, 600, 650));
    // Read back after setting instead of reusing the rectangle asked for, because a window manager
    // may adjust it.
    const QRect left = help->geometry();
    QTest::mouseClick(vcl::Widget(Form2->BitBtn1), Qt::LeftButton);
    EXPECT_FALSE(help->isVisible());
    PressHelp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_EQ(help->geometry(), left);
    // Restores the geometry for the tests that follow; one of them expects the size to be 580 by
    // 635.
    help->setGeometry(designed);
}

TEST_F(HelpWindow, EnterActivatesOkWhichBringsTheMainWindowBack) {
    PressHelp();
    ASSERT_TRUE(QTest::qWaitForWindowActive(HelpWindowWidget()));
    EXPECT_TRUE(Form2->BitBtn1->Focused()) << "OK is the only control that takes the focus";
    // Keys go to the focus widget, which is null while no window of the program is active, so the
    // wait above must come first. Tab finds no other control to move to and leaves the focus on
    // OK.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(Form2->BitBtn1->Focused());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(HelpWindowWidget()->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(MainWindowWidget()));
}

// Escape closes the help window as it closes every dialog on the desktop:
// through OK, which stays the default button.
TEST_F(HelpWindow, EscapeClosesItThroughOk) {
    PressHelp();
    ASSERT_TRUE(QTest::qWaitForWindowActive(HelpWindowWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(HelpWindowWidget()->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(MainWindowWidget()));
    EXPECT_TRUE(Form2->BitBtn1->Default());
}

TEST_F(HelpWindow, CloseBoxOnlyHidesItAndHelpShowsItAgain) {
    PressHelp();
    QWidget* help = HelpWindowWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    // Goes through the window's own close path and not through OK. The pointer taken before
    // closing is compared at the end, which shows that the window was hidden and reused, not
    // destroyed and rebuilt.
    help->close();
    EXPECT_FALSE(help->isVisible());
    EXPECT_TRUE(MainWindowWidget()->isVisible());
    PressHelp();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_EQ(HelpWindowWidget(), help);
}

TEST_F(HelpWindow, IsASizeableSilverWindowWithItsCaption) {
    QWidget* help = HelpWindowWidget();
    EXPECT_EQ(help->windowTitle(), "Veltrane - Help...");
    EXPECT_EQ(help->size(), QSize(580, 635));
    // A Qt window of fixed size has equal minimum and maximum sizes, so a difference means it can
    // be resized.
    EXPECT_NE(help->minimumSize(), help->maximumSize());
    const Qt::WindowFlags flags = help->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(help->palette().color(QPalette::Window), QColor(192, 192, 192));
    EXPECT_EQ(vcl::Widget(Form2->BitBtn1)->font().family(), "DejaVu Sans");  // for Tahoma
    EXPECT_EQ(vcl::Widget(Form2->BitBtn1)->font().pixelSize(), 11);
}

// Positions are relative to the parent named in the row, not to the window. A control moved into
// another group therefore needs both its parent and its position changed here.
TEST_F(HelpWindow, GroupsAndLinesStandWhereTheDescriptionPutsThem) {
    struct Row {
        vcl::TControl* control;
        vcl::TControl* parent;
        QPoint position;
        QSize size;  // empty for labels, whose width follows their text
        std::string captionStart;
    };
    const std::string maker = veltrane::kMaker;
    const Row rows[] = {
        {Form2->BitBtn1, Form2, {407, 421}, {81, 107}, "OK"},
        {Form2->GroupBox3, Form2, {23, 401}, {289, 193}, "Company And Programmer :"},
        {Form2->Label1, Form2->GroupBox3, {19, 39}, {}, "Developed By : " + maker},
        {Form2->Label8, Form2->GroupBox3, {19, 73}, {}, "Programmed By: "},
        {Form2->Label9, Form2->GroupBox3, {19, 107}, {}, "Published By : " + maker},
        {Form2->Label10, Form2->GroupBox3, {19, 141}, {}, "Designed By : "},
        {Form2->GroupBox2, Form2, {23, 216}, {433, 161}, "About Application :"},
        {Form2->Label2, Form2->GroupBox2, {65, 55}, {}, "Application Name : Veltrane"},
        {Form2->Label4, Form2->GroupBox2, {80, 106}, {}, "Date published : August 4 . 2014"},
        {Form2->Label3, Form2->GroupBox2, {120, 81}, {}, "Version : 1.0.0.0"},
        {Form2->GroupBox1, Form2, {23, 9}, {533, 185}, "Contact Us :"},
        {Form2->Label5, Form2->GroupBox1, {12, 29}, {}, "Email Us : "},
        {Form2->Label6, Form2->GroupBox1, {12, 72}, {}, "FaceBook : "},
        {Form2->Label7, Form2->GroupBox1, {15, 114}, {}, "Twitter : "},
        {Form2->Panel1, Form2, {0, 608}, {580, 27}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.captionStart);
        const vcl::TControl* control = row.control;
        EXPECT_EQ(vcl::Widget(control)->parentWidget(), vcl::Widget(row.parent));
        EXPECT_EQ(QPoint(control->Left(), control->Top()), row.position);
        // Left and Top are what the control reports and pos is where Qt has the widget; both are
        // compared so that the two cannot drift apart.
        EXPECT_EQ(vcl::Widget(control)->pos(), row.position);
        // A size written as {} is a default QSize of -1 by -1, which counts as empty and skips the
        // check.
        if (!row.size.isEmpty()) {
            EXPECT_EQ(QSize(control->Width(), control->Height()), row.size);
        }
        // rfind with start 0 can match only at the beginning, so 0 means the caption starts with
        // the given text. The empty text of Panel1 matches whatever its caption is; that caption
        // is compared with the main window's after the loop.
        EXPECT_EQ(control->Caption().rfind(row.captionStart, 0), 0u) << control->Caption();
    }
    EXPECT_EQ(Form2->Panel1->Caption(), Form1->Panel1->Caption()) << "one notice line";
}

TEST_F(HelpWindow, GroupsAreGreyWithRedCaptionsAndBlueLines) {
    struct GroupRow {
        vcl::TGroupBox* box;
        std::vector<vcl::TLabel*> labels;
    };
    const GroupRow rows[] = {
        {Form2->GroupBox1, {Form2->Label5, Form2->Label6, Form2->Label7}},
        {Form2->GroupBox2, {Form2->Label2, Form2->Label4, Form2->Label3}},
        {Form2->GroupBox3, {Form2->Label1, Form2->Label8, Form2->Label9, Form2->Label10}},
    };
    for (const GroupRow& row : rows) {
        SCOPED_TRACE(row.box->Caption());
        QWidget* box = vcl::Widget(row.box);
        EXPECT_EQ(box->font().family(), "Liberation Sans");  // for MS Sans Serif and Arial
        EXPECT_EQ(box->font().pixelSize(), 16);
        EXPECT_TRUE(box->font().bold());
        EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        // Renders the group and reads a pixel six in from the bottom right corner, 527,179 for the
        // 533 by 185 GroupBox1. This checks the grey as painted, where a palette check would show
        // only what was set.
        const QImage painted = box->grab().toImage();
        EXPECT_EQ(painted.pixelColor(box->width() - 6, box->height() - 6), QColor(160, 160, 164));
        for (vcl::TLabel* label : row.labels) {
            QWidget* line = vcl::Widget(label);
            EXPECT_EQ(line->font().family(), "Liberation Sans");
            EXPECT_EQ(line->font().pixelSize(), 16);
            EXPECT_TRUE(line->font().bold());
            EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor(0, 0, 255));
            EXPECT_EQ(label->Height(), 20);
            // The label must be exactly as wide as its caption in its own font, so the width
            // follows the text.
            EXPECT_EQ(label->Width(), line->fontMetrics().horizontalAdvance(
                                          QString::fromStdString(label->Caption())));
        }
    }
}

// Closing the main window ends the program even with the help window open.
TEST(HelpWindowDeathTest, ClosingTheMainWindowEndsTheProgramWithHelpOpen) {
    // In this style the child starts the test program afresh and runs only this test, instead of
    // carrying on from a fork of a process with Qt already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTimer::singleShot(0, [] {
                // Runs once the event loop has started. Help is opened through its click handler
                // and the main window is closed while help still shows, so Run must return for
                // exit code 0 to be reached; the deadline exits with 3, which fails the test.
                Form1->Button1Click(Form1->Button1);
                MainWindowWidget()->close();
            });
            // A deadline, should the loop never end.
            QTimer::singleShot(20000, [] { std::_Exit(3); });
            vcl::Application->Run();  // returns only once the program ends
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
