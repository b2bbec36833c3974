/*
 * Checks how properties in a window description show up in the Qt widgets behind the form. Each
 * test builds a description around the property in question, loads it into a TForm, and reads the
 * outcome through vcl::Widget: window flags and size limits, font family, tooltip or geometry. The
 * forms are never shown, so all of this must be settled by the time LoadFromDescription returns.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QWidget>

#include "form_files.h"
#include "row_name.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

// borderStyle is pasted into the description as it stands; the two flags say what the window must
// then be like.
struct FrameCase {
    const char* name;
    const char* borderStyle;
    bool fixedSize;
    bool minMaxBoxes;
};

const FrameCase kFrames[] = {
    {"a_dialog_frame_has_a_close_box_but_no_minimise_or_maximise_and_a_fixed_size", "bsDialog",
     true, false},
    {"a_sizeable_frame_has_every_box_and_resizes", "bsSizeable", false, true},
};

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, FollowTheBorderStyle) {
    const DescriptionFile file(std::string("object Form1: TForm1\n  BorderStyle = ") +
                               GetParam().borderStyle +
                               "\n  ClientWidth = 320\n  ClientHeight = 200\nend\n");
    vcl::TForm form(nullptr);
    form.LoadFromDescription(file.Path(), {}, {});
    const QWidget* window = vcl::Widget(&form);
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    // Both boxes are checked against one flag, because in these rows they come and go together,
    // while the close box and system menu are required in either style.
    EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), GetParam().minMaxBoxes);
    EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), GetParam().minMaxBoxes);
    // The client size has to survive whichever frame is chosen, so it is the same for every row.
    EXPECT_EQ(window->size(), QSize(320, 200));
    // Equal minimum and maximum sizes are how a Qt widget is held at a fixed size; for a sizeable
    // frame the two must differ.
    EXPECT_EQ(window->minimumSize() == window->maximumSize(), GetParam().fixedSize);
}

INSTANTIATE_TEST_SUITE_P(Table, Frames, ::testing::ValuesIn(kFrames), RowName());

// named is the family written in the description, drawn the one that must end up on the widget.
struct FontCase {
    const char* name;
    const char* named;
    const char* drawn;
};

// The last row repeats Tahoma in lower case and must give the same family, so the lookup may not
// depend on case.
const FontCase kFonts[] = {
    {"ms_sans_serif_is_drawn_with_liberation_sans", "MS Sans Serif", "Liberation Sans"},
    {"arial_is_drawn_with_liberation_sans", "Arial", "Liberation Sans"},
    {"tahoma_is_drawn_with_dejavu_sans", "Tahoma", "DejaVu Sans"},
    {"an_installed_family_is_drawn_as_named", "DejaVu Serif", "DejaVu Serif"},
    {"names_are_matched_whatever_their_case", "tahoma", "DejaVu Sans"},
};

class FontNames : public ::testing::TestWithParam<FontCase> {};

// The classic families are not installed here; each has a stand-in.
TEST_P(FontNames, AreDrawnWithTheFamilyInstalledForThem) {
    const DescriptionFile file(std::string("object Form1: TForm1\n"
                                           "  object Label1: TLabel\n"
                                           "    Caption = 'Save To :'\n"
                                           "    Font.Height = -16\n"
                                           "    Font.Name = '") +
                               GetParam().named + "'\n  end\nend\n");
    vcl::TForm form(nullptr);
    vcl::TLabel* label = nullptr;
    form.LoadFromDescription(file.Path(), {vcl::Field("Label1", label)}, {});
    const QFont font = vcl::Widget(label)->font();
    // This is the family asked for, and the next check is the one Qt actually matched. Both are
    // needed: a font can request a family that is not installed, and only QFontInfo shows that
    // another was used in its place.
    EXPECT_EQ(font.family(), GetParam().drawn);
    EXPECT_EQ(QFontInfo(font).family(), GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(Table, FontNames, ::testing::ValuesIn(kFonts), RowName());

// buttonSettings holds whole description lines, each with its own line break, or is empty when the
// button is to follow its window.
struct HintCase {
    const char* name;
    const char* formShowHint;
    const char* buttonSettings;
    bool tooltip;
};

// The rows pair each window setting with a button that follows it and one that overrides it.
// Overriding takes ParentShowHint = False together with the button's own ShowHint.
const HintCase kHints[] = {
    {"the_control_own_setting_wins_over_the_window", "False",
     "    ParentShowHint = False\n    ShowHint = True\n", true},
    {"a_control_following_its_window_shows_nothing_when_the_window_does_not", "False", "", false},
    {"a_control_following_its_window_shows_when_the_window_does", "True", "", true},
    {"a_control_may_refuse_what_its_window_shows", "True",
     "    ParentShowHint = False\n    ShowHint = False\n", false},
};

class Hints : public ::testing::TestWithParam<HintCase> {};

TEST_P(Hints, ShowAsTooltipsWhereShowHintHolds) {
    const DescriptionFile file(std::string("object Form1: TForm1\n  ShowHint = ") +
                               GetParam().formShowHint +
                               "\n  object BitBtn1: TBitBtn\n    Hint = 'Download...'\n" +
                               GetParam().buttonSettings + "  end\nend\n");
    vcl::TForm form(nullptr);
    vcl::TBitBtn* button = nullptr;
    form.LoadFromDescription(file.Path(), {vcl::Field("BitBtn1", button)}, {});
    // The hint text is in the description in every row, so an empty tooltip can only come from the
    // ShowHint settings.
    EXPECT_EQ(vcl::Widget(button)->toolTip(),
              GetParam().tooltip ? QString("Download...") : QString());
}

INSTANTIATE_TEST_SUITE_P(Table, Hints, ::testing::ValuesIn(kHints), RowName());

// The described client area of 100 x 100 must give way to the extent of the controls. The panel
// reaches 0 + 662 = 662 across and 198 + 27 = 225 down, further than the button's 504 + 150 = 654
// and 74 + 25 = 99, so the result is 662 x 225.
TEST(FormAutoSize, ClientAreaFitsTheControlsAndAlignedOnesSpanIt) {
    const DescriptionFile file(
        "object Form1: TForm1\n"
        "  AutoSize = True\n"
        "  BorderStyle = bsDialog\n"
        "  ClientWidth = 100\n"
        "  ClientHeight = 100\n"
        "  object Panel1: TPanel\n"
        "    Left = 0\n    Top = 198\n    Width = 662\n    Height = 27\n"
        "    Align = alBottom\n"
        "  end\n"
        "  object Button1: TButton\n"
        "    Left = 504\n    Top = 74\n    Width = 150\n    Height = 25\n"
        "  end\n"
        "end\n");
    vcl::TForm form(nullptr);
    vcl::TPanel* panel = nullptr;
    form.LoadFromDescription(file.Path(), {vcl::Field("Panel1", panel)}, {});
    EXPECT_EQ(vcl::Widget(&form)->size(), QSize(662, 225));
    // Alignment has to use the fitted size: 225 - 27 = 198 keeps the panel where it was described,
    // whereas the bottom of a 100 pixel high area would put it at 73.
    EXPECT_EQ(vcl::Widget(panel)->geometry(), QRect(0, 198, 662, 27));
}

}  // namespace
