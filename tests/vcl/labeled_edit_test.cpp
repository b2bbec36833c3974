/*
 * Checks where a TLabeledEdit puts its attached label. The tests load a form with one such edit
 * and compare the label's widget geometry with the box's, first for labels of described size on
 * three sides, then for labels sized by their own text. The box itself must stay at its described
 * bounds, and the label is placed around it and moves along with it.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QRect>
#include <QWidget>

#include "form_files.h"
#include "row_name.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

struct LabelCase {
    const char* name;
    const char* settings;  // the edit's label lines
    QRect label;           // where the label must stand
};

// The box is always at 8, 105, 473 x 28.
const LabelCase kCases[] = {
    {"above_with_its_described_size_ends_three_pixels_over_the_box",
     "    EditLabel.Width = 91\n    EditLabel.Height = 20\n    LabelPosition = lpAbove\n"
     "    LabelSpacing = 3\n",
     QRect(8, 82, 91, 20)},
    {"below_starts_the_spacing_under_the_box",
     "    EditLabel.Width = 91\n    EditLabel.Height = 20\n    LabelPosition = lpBelow\n"
     "    LabelSpacing = 5\n",
     QRect(8, 138, 91, 20)},
    {"left_ends_the_spacing_before_the_box_centred_on_it",
     "    EditLabel.Width = 60\n    EditLabel.Height = 20\n    LabelPosition = lpLeft\n"
     "    LabelSpacing = 3\n",
     QRect(-55, 109, 60, 20)},
};

class LabelGeometry : public ::testing::TestWithParam<LabelCase> {};

// The expected places follow from the box at 8, 105, 473 x 28. Above: 105 - 3 - 20 = 82. Below:
// 105 + 28 + 5 = 138. On the left: x = 8 - 3 - 60 = -55 and y = 105 + (28 - 20) / 2 = 109. A
// negative x is kept as it is, not pushed back into the window.
TEST_P(LabelGeometry, StandsAgainstTheBox) {
    const DescriptionFile file(std::string("object Form1: TForm1\n"
                                           "  ClientWidth = 500\n"
                                           "  ClientHeight = 200\n"
                                           "  object LabeledEdit3: TLabeledEdit\n"
                                           "    Left = 8\n"
                                           "    Top = 105\n"
                                           "    Width = 473\n"
                                           "    Height = 28\n"
                                           "    EditLabel.Caption = 'File Name :'\n") +
                               GetParam().settings +
                               "    Text = 'setup.exe'\n"
                               "  end\n"
                               "end\n");
    vcl::TForm form(nullptr);
    vcl::TLabeledEdit* edit = nullptr;
    form.LoadFromDescription(file.Path(), {vcl::Field("LabeledEdit3", edit)}, {});
    // The described bounds are those of the box alone; the label takes nothing from them.
    EXPECT_EQ(vcl::Widget(edit)->geometry(), QRect(8, 105, 473, 28));
    EXPECT_EQ(vcl::Widget(edit->EditLabel())->geometry(), GetParam().label);
    EXPECT_EQ(edit->Text(), "setup.exe");
}

INSTANTIATE_TEST_SUITE_P(Table, LabelGeometry, ::testing::ValuesIn(kCases), RowName());

TEST(LabeledEdit, LabelWithoutDescribedWidthFitsItsTextAndFollowsTheBox) {
    const DescriptionFile file(
        "object Form1: TForm1\n"
        "  ClientWidth = 500\n"
        "  ClientHeight = 200\n"
        "  object LabeledEdit1: TLabeledEdit\n"
        "    Left = 8\n"
        "    Top = 28\n"
        "    Width = 300\n"
        "    Height = 28\n"
        "    EditLabel.Caption = 'Download URL :'\n"
        "    EditLabel.Font.Height = -16\n"
        "    EditLabel.Font.Style = [fsBold]\n"
        "  end\n"
        "end\n");
    vcl::TForm form(nullptr);
    vcl::TLabeledEdit* edit = nullptr;
    form.LoadFromDescription(file.Path(), {vcl::Field("LabeledEdit1", edit)}, {});
    QWidget* label = vcl::Widget(edit->EditLabel());
    // Measured with the label's own font, because the width depends on the fonts installed and
    // cannot be written as a fixed number.
    EXPECT_EQ(label->width(), QFontMetrics(label->font()).horizontalAdvance("Download URL :"));
    EXPECT_TRUE(label->font().bold());
    // A negative Font.Height gives the character size in pixels, so -16 becomes 16.
    EXPECT_EQ(label->font().pixelSize(), 16);

    // Moves the box after loading; the label has to follow without any further call.
    edit->SetBounds(20, 60, 300, 28);
    EXPECT_EQ(label->x(), 20);
    // The description sets neither position nor spacing, so this also fixes the defaults: above
    // the box, with 3 pixels between the label's bottom and the box's top.
    EXPECT_EQ(label->y() + label->height() + 3, 60);
}

// The label's width is its text's only once its font is settled, after the
// description is read; a label on the left is placed by that width.
TEST(LabeledEdit, LabelOnTheLeftIsPlacedByTheWidthOfItsText) {
    const DescriptionFile file(
        "object Form1: TForm1\n"
        "  ClientWidth = 500\n"
        "  ClientHeight = 200\n"
        "  object LabeledEdit1: TLabeledEdit\n"
        "    Left = 200\n"
        "    Top = 28\n"
        "    Width = 200\n"
        "    Height = 28\n"
        "    EditLabel.Caption = 'Save To :'\n"
        "    EditLabel.Font.Height = -16\n"
        "    EditLabel.Font.Style = [fsBold]\n"
        "    LabelPosition = lpLeft\n"
        "    LabelSpacing = 3\n"
        "  end\n"
        "end\n");
    vcl::TForm form(nullptr);
    vcl::TLabeledEdit* edit = nullptr;
    form.LoadFromDescription(file.Path(), {vcl::Field("LabeledEdit1", edit)}, {});
    QWidget* label = vcl::Widget(edit->EditLabel());
    EXPECT_EQ(label->width(), QFontMetrics(label->font()).horizontalAdvance("Save To :"));
    // Checks the right edge, not x: the label must end 3 pixels before the box at 200 however wide
    // its text is. Had it been placed before its final width was known, this sum would be off by
    // the difference.
    EXPECT_EQ(label->x() + label->width() + 3, 200);
}

}  // namespace
