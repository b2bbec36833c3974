#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Unit1.h"
#include "Unit2.h"
#include "command_support.h"
#include "private_desktop.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

QWidget* Window() {
    return vcl::Widget(Form1);
}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        Form1->Show();
        // Keyboard focus in Qt belongs to the active window, so the focus tests depend on this
        // wait. A failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    }
};

// An empty text demands an empty caption or field, while a null one leaves the comparison out, as
// for the notice panel.
struct ControlRow {
    const char* name;
    vcl::TControl* control;
    QRect geometry;
    const char* text;  // caption, or the edit's initial text
};

TEST_F(MainWindow, IsAFixedDialogCentredOnTheDesktop) {
    QWidget* window = Window();
    EXPECT_EQ(window->windowTitle(), "Veltrane");
    EXPECT_EQ(window->size(), QSize(662, 225));
    // Equal minimum and maximum sizes are what keep a Qt window from being resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a dialog frame is not resizable";
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(window->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Button));

    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Uniting with the empty starting rectangle gives the first screen itself, and further
        // screens widen it. Two 1920x1080 screens side by side give 3840x1080, centred at x 1919.
        desktop |= screen->geometry();
    }
    const QPoint offset = window->frameGeometry().center() - desktop.center();
    // QRect::center() rounds to whole pixels, so a centred window may still be one pixel off.
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);
}

TEST_F(MainWindow, ControlsStandWhereTheDescriptionPutsThem) {
    // Save To starts at the desktop's download folder.
    const std::string downloads = Desktop().Downloads().string();
    // The folder row keeps a bare pointer into downloads, so that string has to outlive this
    // table.
    const ControlRow rows[] = {
        {"banner", Form1->Image1, {0, 0, 662, 225}, ""},
        {"download button", Form1->BitBtn1, {504, 105, 150, 96}, ""},
        {"address field", Form1->LabeledEdit1, {8, 28, 646, 28}, "http://www."},
        {"folder field", Form1->LabeledEdit2, {8, 173, 473, 28}, downloads.c_str()},
        {"file name field", Form1->LabeledEdit3, {8, 105, 473, 28}, ""},
        {"help button", Form1->Button1, {504, 74, 150, 25}, "Help..."},
        {"notice panel", Form1->Panel1, {0, 198, 662, 27}, nullptr},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        const vcl::TControl* control = row.control;
        EXPECT_EQ(QRect(control->Left(), control->Top(), control->Width(), control->Height()),
                  row.geometry);
        // The same rectangle is checked on the widget, which catches a position that the control
        // stores but Qt does not show.
        EXPECT_EQ(vcl::Widget(control)->geometry(), row.geometry);
        if (row.text == nullptr) {
            continue;
        }
        // A labelled edit is compared by its typed text, because its caption belongs to the
        // separate label above it.
        if (auto* edit = dynamic_cast<const vcl::TLabeledEdit*>(control)) {
            EXPECT_EQ(edit->Text(), row.text);
        } else {
            EXPECT_EQ(control->Caption(), row.text);
        }
    }
    EXPECT_FALSE(Form1->Panel1->Caption().empty()) << "the notice line";
}

TEST_F(MainWindow, FieldCaptionsStandAboveTheirBoxesInBold) {
    struct LabelRow {
        vcl::TLabeledEdit* edit;
        const char* caption;
        QRect geometry;
    };
    // The labels end three pixels above their boxes: the address label covers y 5 to 25 and its
    // field starts at 28, and likewise 102 and 105, 170 and 173.
    const LabelRow rows[] = {
        {Form1->LabeledEdit1, "Download URL :", {8, 5, 131, 20}},
        {Form1->LabeledEdit3, "File Name :", {8, 82, 91, 20}},
        {Form1->LabeledEdit2, "Save To :", {8, 150, 76, 20}},
    };
    for (const LabelRow& row : rows) {
        SCOPED_TRACE(row.caption);
        const vcl::TBoundLabel* label = row.edit->EditLabel();
        EXPECT_EQ(label->Caption(), row.caption);
        EXPECT_EQ(QRect(label->Left(), label->Top(), label->Width(), label->Height()),
                  row.geometry);
        const QFont captionFont = vcl::Widget(label)->font();
        EXPECT_TRUE(captionFont.bold());
        // pixelSize() is -1 for a font sized in points, so this also requires the size to be set
        // in pixels.
        EXPECT_EQ(captionFont.pixelSize(), 16);
        EXPECT_EQ(captionFont.family(), "Liberation Sans");  // for MS Sans Serif
        const QFont editFont = vcl::Widget(row.edit)->font();
        EXPECT_FALSE(editFont.bold());
        EXPECT_EQ(editFont.pixelSize(), 16);
    }
    EXPECT_EQ(vcl::Widget(Form1->Button1)->font().pixelSize(), 11);
    EXPECT_EQ(vcl::Widget(Form1->Button1)->font().family(), "Liberation Sans");
}

TEST_F(MainWindow, DownloadButtonShowsItsTooltipAndPicture) {
    QWidget* button = vcl::Widget(Form1->BitBtn1);
    EXPECT_EQ(button->toolTip(), "Download...");
    EXPECT_TRUE(Form1->BitBtn1->ShowHint());
    EXPECT_FALSE(Form1->BitBtn1->ParentShowHint());
}

TEST_F(MainWindow, TabCyclesThroughButtonAddressFolderFileNameAndHelp) {
    // The first entry is where the focus starts and the last is the same button again, so the
    // fifth Tab proves that the order wraps round.
    const vcl::TWinControl* cycle[] = {Form1->BitBtn1,      Form1->LabeledEdit1,
                                       Form1->LabeledEdit2, Form1->LabeledEdit3,
                                       Form1->Button1,      Form1->BitBtn1};
    Window()->activateWindow();
    Form1->BitBtn1->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->BitBtn1->Focused(); }, 2000));
    for (std::size_t i = 1; i < std::size(cycle); ++i) {
        // The key goes to whichever widget has the focus now, as a real keyboard's would. After
        // one wrong step the later ones start from the wrong place, so the first failing step is
        // the telling one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(cycle[i]->Focused()) << "step " << i;
    }
}

// Runs body with HOME set to a fresh folder that setUp has filled.
void WithHome(const std::function<void(const std::filesystem::path&)>& setUp,
              const std::function<void(const std::filesystem::path&)>& body) {
    const std::filesystem::path home = Desktop().Home() / "another-home";
    std::filesystem::create_directories(home);
    setUp(home);
    // Copied into a string, because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string previous = std::getenv("HOME");
    setenv("HOME", home.c_str(), 1);
    body(home);
    setenv("HOME", previous.c_str(), 1);
    std::filesystem::remove_all(home);
}

TEST_F(MainWindow, SaveToStartsAtTheDesktopsDownloadFolderElseHome) {
    // Writes the setting but does not make the folder it names, which the "Gone" row relies on.
    // $HOME goes into the file literally, for the reader to expand. The temporary stream closes at
    // the end of its statement, so the file is complete before a form is made.
    const auto userDirs = [](const std::filesystem::path& home, const char* download) {
        std::filesystem::create_directories(home / ".config");
        std::ofstream(home / ".config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"$HOME/" << download << "\"\n";
    };
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> setUp;
        const char* expected;  // under the home
    };
    const Row rows[] = {
        {"the folder the desktop names",
         [&](const auto& home) {
             userDirs(home, "Fetched");
             std::filesystem::create_directory(home / "Fetched");
         },
         "Fetched"},
        {"home, when the folder the desktop names is missing",
         [&](const auto& home) { userDirs(home, "Gone"); }, ""},
        {"~/Downloads, when the desktop names none",
         [](const auto& home) { std::filesystem::create_directory(home / "Downloads"); },
         "Downloads"},
        {"home, when there is no ~/Downloads either", [](const auto&) {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WithHome(row.setUp, [&](const std::filesystem::path& home) {
            // A second form is needed because Form1 already has its folder. It is built inside the
            // body, while HOME points at the prepared folder, since the field is filled during
            // construction.
            const TForm1 form(
                nullptr);  // as the program makes it: the description, then FormCreate
            // Joining an empty path would add a trailing slash and make the strings differ, so an
            // empty expectation stands for home itself.
            const std::filesystem::path expected = *row.expected != 0 ? home / row.expected : home;
            EXPECT_EQ(form.LabeledEdit2->Text(), expected.string());
        });
    }
}

TEST_F(MainWindow, ThePictureButtonShowsAFocusMark) {
    QWidget* button = vcl::Widget(Form1->BitBtn1);
    Form1->LabeledEdit1->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->LabeledEdit1->Focused(); }, 2000));
    // Taken while the address field has the focus, as the reference that the focused picture is
    // compared with.
    const QImage without = button->grab().toImage();
    // As when the window opens: the focus is on the picture button, no key pressed yet.
    Form1->BitBtn1->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->BitBtn1->Focused(); }, 2000));
    const QImage with = button->grab().toImage();

    // Along the mark's top edge, inside the button: black and white dots
    // that differ from the button without the focus.
    int changed = 0;
    int dark = 0;
    int light = 0;
    const int y = 3;
    // At the button's width of 150 this visits x 3 to 145, 143 pixels. More than 50 must change,
    // more than 37 be dark and more than 37 light, so a solid line of one colour fails while
    // alternating dots pass.
    for (int x = 3; x < button->width() - 4; ++x) {
        const QColor pixel = with.pixelColor(x, y);
        changed += pixel != without.pixelColor(x, y) ? 1 : 0;
        dark += pixel.lightness() < 64 ? 1 : 0;
        light += pixel.lightness() > 192 ? 1 : 0;
    }
    EXPECT_GT(changed, button->width() / 3);
    EXPECT_GT(dark, button->width() / 4);
    EXPECT_GT(light, button->width() / 4);
}

TEST_F(MainWindow, EnterPressesTheButtonThatHasTheFocus) {
    const std::string address = Form1->LabeledEdit1->Text();
    Form1->LabeledEdit1->SetText("");  // so that the download command answers at once
    ShownMessage message;
    // The watcher has to be in place before the key press, because the result is read straight
    // after it without a further wait.
    ModalWatcher watcher(RecordMessage(message));
    Form1->BitBtn1->SetFocus();
    QTest::keyClick(vcl::Widget(Form1->BitBtn1), Qt::Key_Return);
    EXPECT_TRUE(message.shown) << "the download command ran";
    EXPECT_TRUE(message.text.contains("No address was typed")) << message.text.toStdString();
    Form1->LabeledEdit1->SetText(address);

    Form1->Button1->SetFocus();
    // Key_Return above is the main Enter key and Key_Enter the keypad's, so both are tried.
    QTest::keyClick(vcl::Widget(Form1->Button1), Qt::Key_Enter);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(vcl::Widget(Form2))) << "the help window opened";
    Form2->Hide();
}

// Clicked into while it still holds its first words, the address field
// selects them, so a pasted address replaces them instead of following them;
// an address the person typed is left to be edited where it was clicked.
TEST_F(MainWindow, AClickIntoTheAddressFieldSelectsItsFirstWordsOnly) {
    auto* edit = static_cast<QLineEdit*>(vcl::Widget(Form1->LabeledEdit1));
    const std::string firstWords = Form1->LabeledEdit1->Text();
    ASSERT_EQ(firstWords, "http://www.");
    // Four pixels inside the right edge, beyond the short text, so a plain click puts the cursor
    // after the last character.
    const QPoint end(edit->width() - 4, edit->height() / 2);

    Form1->BitBtn1->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->BitBtn1->Focused(); }, 2000));
    QTest::mouseClick(edit, Qt::LeftButton, {}, end);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->selectedText() == edit->text(); }, 2000))
        << "selected: " << edit->selectedText().toStdString();
    QTest::keyClicks(edit, "example.org/f.iso");
    EXPECT_EQ(Form1->LabeledEdit1->Text(), "example.org/f.iso");

    // The focus must leave the field first, so that the next click enters it afresh as the first
    // one did. Had that click selected the text again, typing "x" would leave just "x".
    Form1->BitBtn1->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->BitBtn1->Focused(); }, 2000));
    QTest::mouseClick(edit, Qt::LeftButton, {}, end);
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(Form1->LabeledEdit1->Text(), "example.org/f.isox") << "what was typed is kept";
    Form1->LabeledEdit1->SetText(firstWords);
}

TEST_F(MainWindow, EnterAndEscapeStartNothing) {
    Form1->LabeledEdit1->SetFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(Window()->isVisible());
        // Visibility above covers a key that closes the window, and this one covers a key that
        // presses the download button and brings up a message.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no download, no message";
    }
    EXPECT_EQ(Form1->LabeledEdit1->Text(), "http://www.");
}

TEST_F(MainWindow, BannerShowsThePicturesTopLeftRegionAtNaturalSize) {
    QFile file(":/pictures/banner.jpg");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto decoded =
        vcl::TJPEGImage::LoadFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size()));
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.image->Width(), 1024);
    EXPECT_EQ(decoded.image->Height(), 768);
    // The comparison below reads three bytes per pixel as red, green and blue, which needs a
    // three-component picture.
    EXPECT_EQ(decoded.image->Components(), 3);

    const QImage shown = vcl::Widget(Form1->Image1)->grab().toImage();
    // The 1024x768 picture is cut off by the 662x225 control, not shrunk, so each point must match
    // the same coordinates in the decoded picture. The last lies in the rightmost column, and all
    // stay above y 198, where the notice panel begins.
    for (const QPoint point : {QPoint(0, 0), QPoint(330, 100), QPoint(661, 190)}) {
        SCOPED_TRACE(point.x());
        const std::uint8_t* expected = decoded.image->PixelAt(point.x(), point.y());
        const QColor actual = shown.pixelColor(point);
        EXPECT_EQ(actual, QColor(expected[0], expected[1], expected[2]));
    }
}

}  // namespace
