#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "Unit1.h"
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
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    }
};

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
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a dialog frame is not resizable";
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(window->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Button));

    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens()) {
        desktop |= screen->geometry();
    }
    const QPoint offset = window->frameGeometry().center() - desktop.center();
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);
}

TEST_F(MainWindow, ControlsStandWhereTheDescriptionPutsThem) {
    const ControlRow rows[] = {
        {"banner", Form1->Image1, {0, 0, 662, 225}, ""},
        {"download button", Form1->BitBtn1, {504, 105, 150, 96}, ""},
        {"address field", Form1->LabeledEdit1, {8, 28, 646, 28}, "http://www."},
        {"folder field", Form1->LabeledEdit2, {8, 173, 473, 28}, "C:/"},
        {"file name field", Form1->LabeledEdit3, {8, 105, 473, 28}, ""},
        {"help button", Form1->Button1, {504, 74, 150, 25}, "Help..."},
        {"notice panel", Form1->Panel1, {0, 198, 662, 27}, nullptr},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        const vcl::TControl* control = row.control;
        EXPECT_EQ(QRect(control->Left(), control->Top(), control->Width(), control->Height()),
                  row.geometry);
        EXPECT_EQ(vcl::Widget(control)->geometry(), row.geometry);
        if (row.text == nullptr) {
            continue;
        }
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
        EXPECT_EQ(captionFont.pixelSize(), 16);
        EXPECT_EQ(captionFont.family(), "MS Sans Serif");
        const QFont editFont = vcl::Widget(row.edit)->font();
        EXPECT_FALSE(editFont.bold());
        EXPECT_EQ(editFont.pixelSize(), 16);
    }
    EXPECT_EQ(vcl::Widget(Form1->Button1)->font().pixelSize(), 11);
    EXPECT_EQ(vcl::Widget(Form1->Button1)->font().family(), "MS Sans Serif");
}

TEST_F(MainWindow, DownloadButtonShowsItsTooltipAndPicture) {
    QWidget* button = vcl::Widget(Form1->BitBtn1);
    EXPECT_EQ(button->toolTip(), "Download...");
    EXPECT_TRUE(Form1->BitBtn1->ShowHint());
    EXPECT_FALSE(Form1->BitBtn1->ParentShowHint());
}

TEST_F(MainWindow, TabCyclesThroughButtonAddressFolderFileNameAndHelp) {
    const vcl::TWinControl* cycle[] = {Form1->BitBtn1,      Form1->LabeledEdit1,
                                       Form1->LabeledEdit2, Form1->LabeledEdit3,
                                       Form1->Button1,      Form1->BitBtn1};
    Window()->activateWindow();
    Form1->BitBtn1->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->BitBtn1->Focused(); }, 2000));
    for (std::size_t i = 1; i < std::size(cycle); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(cycle[i]->Focused()) << "step " << i;
    }
}

TEST_F(MainWindow, EnterAndEscapeStartNothing) {
    Form1->LabeledEdit1->SetFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(Window()->isVisible());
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
    EXPECT_EQ(decoded.image->Components(), 3);

    const QImage shown = vcl::Widget(Form1->Image1)->grab().toImage();
    for (const QPoint point : {QPoint(0, 0), QPoint(330, 100), QPoint(661, 190)}) {
        SCOPED_TRACE(point.x());
        const std::uint8_t* expected = decoded.image->PixelAt(point.x(), point.y());
        const QColor actual = shown.pixelColor(point);
        EXPECT_EQ(actual, QColor(expected[0], expected[1], expected[2]));
    }
}

}  // namespace
