/*
 * Checks which button, if any, a key press sets off in a form with an edit, a picture button and a
 * plain button. For each row of kCases the test writes a form description, loads it into a TForm
 * with its controls and click handlers bound by name, shows it and sends one key to one control.
 * Two counters then tell which handler ran. Rows differ in the OK button's extra settings, the
 * control that gets the key, and the key itself.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "form_files.h"
#include "row_name.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

// okSettings is pasted into the OK button's block of the description, so each line needs its
// indent and its newline; an empty string adds nothing. modifiers comes last so that rows without
// one can leave it out.
struct KeyCase {
    const char* name;
    const char* okSettings;  // extra lines for the OK button
    const char* focus;       // "edit", "ok" or "help": the control holding the focus
    Qt::Key key;
    int okClicks;
    int helpClicks;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// In the second row OK is the default but the key goes to the Help button, so 0 and 1 are
// expected: a focused button wins over the default. Qt reports the keypad's key as Key_Enter and
// the main one as Key_Return, and both are tried.
const KeyCase kCases[] = {
    {"enter_in_the_edit_activates_the_default_button", "    Default = True\n", "edit",
     Qt::Key_Return, 1, 0},
    {"enter_on_a_focused_button_presses_it_rather_than_the_default", "    Default = True\n", "help",
     Qt::Key_Enter, 0, 1},
    {"escape_does_nothing_without_a_cancel_button", "    Default = True\n", "edit", Qt::Key_Escape,
     0, 0},
    {"enter_in_the_edit_does_nothing_without_a_default_button", "", "edit", Qt::Key_Return, 0, 0},
    {"enter_on_a_focused_button_presses_it", "", "help", Qt::Key_Return, 0, 1},
    {"enter_on_a_focused_picture_button_presses_it", "", "ok", Qt::Key_Enter, 1, 0},
    {"the_keypads_enter_presses_the_focused_button", "", "help", Qt::Key_Enter, 0, 1,
     Qt::KeypadModifier},
    {"escape_on_a_focused_button_does_nothing_without_a_cancel_button", "", "help", Qt::Key_Escape,
     0, 0},
    {"escape_activates_the_cancel_button", "    Cancel = True\n", "edit", Qt::Key_Escape, 1, 0},
    {"a_kind_ok_button_is_the_default", "    Kind = bkOK\n", "edit", Qt::Key_Return, 1, 0},
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, StartOnlyWhatTheWindowAsksFor) {
    const KeyCase& row = GetParam();
    const DescriptionFile file(std::string("object Form1: TForm1\n"
                                           "  ClientWidth = 300\n"
                                           "  ClientHeight = 120\n"
                                           "  object LabeledEdit1: TLabeledEdit\n"
                                           "    Left = 8\n"
                                           "    Top = 28\n"
                                           "    TabOrder = 0\n"
                                           "  end\n"
                                           "  object OkButton: TBitBtn\n"
                                           "    Left = 8\n"
                                           "    Top = 70\n"
                                           "    TabOrder = 1\n"
                                           "    OnClick = OkClick\n") +
                               row.okSettings +
                               "  end\n"
                               "  object HelpButton: TButton\n"
                               "    Left = 100\n"
                               "    Top = 70\n"
                               "    TabOrder = 2\n"
                               "    OnClick = HelpClick\n"
                               "  end\n"
                               "end\n");
    // Without an owner the form belongs to this scope alone and is destroyed at its end, so each
    // row starts with a new one.
    vcl::TForm form(nullptr);
    vcl::TLabeledEdit* edit = nullptr;
    vcl::TButton* help = nullptr;
    vcl::TBitBtn* okButton = nullptr;
    ClickCounter ok, helpCounter;
    // Ties the names in the description to the pointers and counters above, so the strings here
    // must match those in the text. The pointers are null until this has run.
    form.LoadFromDescription(file.Path(),
                             {vcl::Field("LabeledEdit1", edit), vcl::Field("HelpButton", help),
                              vcl::Field("OkButton", okButton)},
                             {vcl::Handler("OkClick", &ok, &ClickCounter::Clicked),
                              vcl::Handler("HelpClick", &helpCounter, &ClickCounter::Clicked)});
    form.Show();

    const std::string focus = row.focus;
    // A focus other than "edit" or "help" falls through to the OK button.
    QWidget* target = focus == "edit"   ? vcl::Widget(edit)
                      : focus == "help" ? vcl::Widget(help)
                                        : vcl::Widget(okButton);
    // keyClick delivers press and release before it returns, so the counters can be read at once.
    QTest::keyClick(target, row.key, row.modifiers);
    // Both counters are checked in each row, so a key that sets off the wrong button, or both,
    // fails.
    EXPECT_EQ(ok.clicks, row.okClicks);
    EXPECT_EQ(helpCounter.clicks, row.helpClicks);
    EXPECT_TRUE(vcl::Widget(&form)->isVisible()) << "a key closed the window";
}

INSTANTIATE_TEST_SUITE_P(Table, Keys, ::testing::ValuesIn(kCases), RowName());

}  // namespace
