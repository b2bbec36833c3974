/*
 * Checks where a vcl::TForm puts its frame for two Position values, poDesktopCenter and
 * poMainFormCenter. Description writes a small form description, the form loads it, and the frame
 * measured after Show is compared with what CentredTopLeft calculates. The MainFormCenter tests
 * find the main form already shown and the second one still hidden, because the second form's
 * place is decided when it is first shown.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "form_files.h"
#include "row_name.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

// Starts from a null rectangle, which united() ignores, so the result is the bounds of the screens
// alone. With the two monitors set up in main it is 1824 by 768, starting at (-800, 0).
QRect Desktop() {
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens()) {
        desktop = desktop.united(screen->geometry());
    }
    return desktop;
}

std::string Description(const char* position, int width, int height) {
    return std::string("object Form1: TForm1\n  Position = ") + position +
           "\n  ClientWidth = " + std::to_string(width) +
           "\n  ClientHeight = " + std::to_string(height) + "\n  Left = 237\n  Top = 292\nend\n";
}

// Where a frame of `size` centred on `area` starts, kept inside the desktop's top-left.
QPoint CentredTopLeft(const QRect& area, const QSize& size) {
    const QRect desktop = Desktop();
    // On that desktop a 300 by 200 frame starts at x = -800 + (1824 - 300) / 2 = -38 and y = (768
    // - 200) / 2 = 284. A 2400 by 1000 frame would give -1088 and -116, which the clamps turn into
    // -800 and 0.
    return {std::max(area.x() + (area.width() - size.width()) / 2, desktop.left()),
            std::max(area.y() + (area.height() - size.height()) / 2, desktop.top())};
}

struct DesktopCase {
    const char* name;
    int width, height;
};

const DesktopCase kDesktopCases[] = {
    {"a_small_window_is_centred_on_all_monitors_together", 300, 200},
    {"a_window_wider_and_taller_than_the_desktop_starts_at_its_top_left", 2400, 1000},
};

class DesktopCenter : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopCenter, PlacesTheFrameOnTheFirstShowing) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's two monitors are missing";
    const DescriptionFile file(Description("poDesktopCenter", GetParam().width, GetParam().height));
    vcl::TForm form(nullptr);
    form.LoadFromDescription(file.Path(), {}, {});
    form.Show();
    const QRect frame = vcl::Widget(&form)->frameGeometry();
    EXPECT_EQ(frame.topLeft(), CentredTopLeft(Desktop(), frame.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, DesktopCenter, ::testing::ValuesIn(kDesktopCases), RowName());

// A main form and a second form placed over it.
class MainFormCenter : public ::testing::Test {
  protected:
    void SetUp() override {
        vcl::Application->CreateForm(main_);
        main_->LoadFromDescription(main_file_.Path(), {}, {});
        main_->Show();
        second_ = new vcl::TForm(vcl::Application);
        second_->LoadFromDescription(secondFile_.Path(), {}, {});
    }
    void TearDown() override {
        delete second_;
        delete main_;
    }

    QWidget* Main() const { return vcl::Widget(main_); }
    QWidget* Second() const { return vcl::Widget(second_); }

    DescriptionFile main_file_{Description("poDesktopCenter", 500, 300)};
    DescriptionFile secondFile_{Description("poMainFormCenter", 200, 120)};
    vcl::TForm* main_ = nullptr;
    vcl::TForm* second_ = nullptr;
};

TEST_F(MainFormCenter, FirstShowingCentresTheOuterRectangleOnTheMainForm) {
    Main()->move(40, 60);
    // The expected place is calculated from the main form's frame, so the move must have taken
    // effect before the second form is shown.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Main()->frameGeometry().topLeft() == QPoint(40, 60); }));
    second_->Show();
    EXPECT_EQ(Second()->frameGeometry().topLeft(),
              CentredTopLeft(Main()->frameGeometry(), Second()->frameGeometry().size()));
}

TEST_F(MainFormCenter, NeverLeftOfOrAboveTheDesktop) {
    const QRect desktop = Desktop();
    Main()->setFixedSize(100, 50);
    Main()->move(desktop.topLeft());
    // Larger than the main form, so plain centring would start left of and above the desktop:
    // about -800 + (100 - 600) / 2 = -1050 across and (50 - 400) / 2 = -175 down, before window
    // borders.
    second_->SetClientSize(600, 400);
    second_->Show();
    EXPECT_EQ(Second()->frameGeometry().topLeft(), desktop.topLeft());
}

TEST_F(MainFormCenter, LaterShowingsKeepWhereAndHowLargeItWasLeft) {
    second_->Show();
    Second()->setGeometry(QRect(QPoint(123, 145), QSize(260, 170)));
    const QRect left = Second()->geometry();
    second_->Hide();
    // Moves the point the second form was first centred on, so centring it again would show up as
    // a changed geometry.
    Main()->move(300, 200);
    second_->Show();
    EXPECT_EQ(Second()->geometry(), left);
    second_->Show();  // already visible: only brought forward
    EXPECT_EQ(Second()->geometry(), left);
}

}  // namespace
