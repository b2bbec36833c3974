/*
 * Loads deliberately broken window descriptions and checks that each is refused with a
 * vcl::FormError that starts with the file path and line and contains a given fragment. A table
 * row gives the text, the kind of field binding and the expected error. The parameterised test
 * writes the text to a temporary file, Load hands its path to the form, and the catch block
 * compares the message. Two further tests cover a path with nothing behind it and a well-formed
 * description whose caption, field and click handler must all come through.
 */
#include <gtest/gtest.h>

#include "form_files.h"
#include "row_name.h"
#include "vcl/vcl.h"

namespace {

// Chooses what Load binds to the name Button1. Some errors lie not in the text but in the mismatch
// between the text and the fields the program supplies, so a row needs both.
enum class Fields { None, ButtonAsTButton, ButtonAsTBitBtn, MissingButton };

struct BrokenDescription {
    const char* name;
    const char* text;
    Fields fields;
    int line;             // the line the error must name
    const char* message;  // a part of the message
};

const BrokenDescription kBroken[] = {
    {"an_unknown_class_is_refused",
     "object Form1: TForm1\n"
     "  object Button1: TButtn\n"
     "  end\n"
     "end\n",
     Fields::None, 2, "unknown class 'TButtn'"},
    {"an_unknown_property_is_refused",
     "object Form1: TForm1\n"
     "  object Button1: TButton\n"
     "    Captoin = 'Help...'\n"
     "  end\n"
     "end\n",
     Fields::None, 3, "unknown property 'Captoin' of TButton"},
    {"an_unknown_form_property_is_refused",
     "object Form1: TForm1\n"
     "  Captoin = 'Veltrane'\n"
     "end\n",
     Fields::None, 2, "unknown property 'Captoin'"},
    {"a_string_where_a_number_belongs_is_refused",
     "object Form1: TForm1\n"
     "  object Button1: TButton\n"
     "    Left = 'ten'\n"
     "  end\n"
     "end\n",
     Fields::None, 3, "bad value for Left"},
    {"an_identifier_outside_its_set_is_refused",
     "object Form1: TForm1\n"
     "  BorderStyle = bsRound\n"
     "end\n",
     Fields::None, 2, "bad value for BorderStyle"},
    {"an_unknown_colour_is_refused",
     "object Form1: TForm1\n"
     "  Color = clPink\n"
     "end\n",
     Fields::None, 2, "bad value for Color"},
    {"a_lone_surrogate_code_is_refused",
     "object Form1: TForm1\n"
     "  Caption = 'a'#$D83D'b'\n"
     "end\n",
     Fields::None, 2, "surrogate"},
    {"an_unknown_handler_is_refused",
     "object Form1: TForm1\n"
     "  object Button1: TButton\n"
     "    OnClick = Button2Click\n"
     "  end\n"
     "end\n",
     Fields::None, 3, "unknown handler 'Button2Click'"},
    {"an_object_without_end_is_refused_at_its_start",
     "object Form1: TForm1\n"
     "  object Button1: TButton\n"
     "    Caption = 'Help...'\n"
     "end\n",
     Fields::None, 1, "'Form1' is not closed"},
    {"an_unclosed_string_is_refused",
     "object Form1: TForm1\n"
     "  Caption = 'Veltrane\n"
     "end\n",
     Fields::None, 2, "string is not closed"},
    {"controls_inside_a_button_are_refused",
     "object Form1: TForm1\n"
     "  object Button1: TButton\n"
     "    object Label1: TLabel\n"
     "    end\n"
     "  end\n"
     "end\n",
     Fields::None, 3, "TButton cannot hold controls"},
    {"a_missing_picture_is_refused",
     "object Form1: TForm1\n"
     "  object Image1: TImage\n"
     "    Picture.Resource = 'nowhere.jpg'\n"
     "  end\n"
     "end\n",
     Fields::None, 3, "nowhere.jpg"},
    {"a_picture_that_cannot_be_decoded_is_refused",
     "object Form1: TForm1\n"
     "  object Image1: TImage\n"
     "    Picture.Resource = 'two_components.jpg'\n"
     "  end\n"
     "end\n",
     Fields::None, 3, "2 colour components"},
    // The header is sound: the damage is found while the rest of the window is
    // built, and told at the picture's control.
    {"a_picture_damaged_past_its_header_is_refused",
     "object Form1: TForm1\n"
     "  object Image1: TImage\n"
     "    Picture.Resource = 'cut_short.jpg'\n"
     "  end\n"
     "end\n",
     Fields::None, 2, "cut_short.jpg is not a readable JPEG"},
    {"a_field_without_its_control_is_refused",
     "object Form1: TForm1\n"
     "  object Button2: TButton\n"
     "  end\n"
     "end\n",
     Fields::MissingButton, 1, "no control named 'Button1'"},
    {"a_field_of_another_class_is_refused_where_the_control_is",
     "object Form1: TForm1\n"
     "  Caption = 'Veltrane'\n"
     "  object Button1: TButton\n"
     "  end\n"
     "end\n",
     Fields::ButtonAsTBitBtn, 3, "'Button1' is a TButton, but its field expects a TBitBtn"},
    {"text_after_the_form_is_refused",
     "object Form1: TForm1\n"
     "end\n"
     "end\n",
     Fields::None, 3, "text after the end"},
};

class DescriptionErrors : public ::testing::TestWithParam<BrokenDescription> {};

// Loads the description with the bindings the row asks for. The two pointers are locals and vanish
// on return, which is enough here because the caller looks only at the exception.
void Load(vcl::TForm& form, const std::string& path, Fields fields, ClickCounter& counter) {
    vcl::TButton* button = nullptr;
    vcl::TBitBtn* bitBtn = nullptr;
    // The handler is bound in every case, so the row naming Button2Click fails because that name
    // is unknown, not because the form was given no handlers.
    const auto handler = vcl::Handler("Button1Click", &counter, &ClickCounter::Clicked);
    switch (fields) {
        case Fields::None:
            form.LoadFromDescription(path, {}, {handler});
            break;
        case Fields::ButtonAsTButton:
        case Fields::MissingButton:
            // In the MissingButton row the text holds only Button2, so this binding finds no
            // control of its name.
            form.LoadFromDescription(path, {vcl::Field("Button1", button)}, {handler});
            break;
        case Fields::ButtonAsTBitBtn:
            // The text declares Button1 as a TButton while this pointer is a TBitBtn*, which is
            // the mismatch the row expects to be reported at the control's own line.
            form.LoadFromDescription(path, {vcl::Field("Button1", bitBtn)}, {handler});
            break;
    }
}

TEST_P(DescriptionErrors, NamesFileAndLine) {
    const BrokenDescription& row = GetParam();
    // Must outlive the load: the temporary directory, and the description in it, is removed when
    // this object is destroyed.
    const DescriptionFile file(row.text);
    vcl::TForm form(nullptr);
    ClickCounter counter;
    try {
        Load(form, file.Path(), row.fields, counter);
        // Reached only if Load returned normally. FAIL also leaves the test, so an accepted
        // description cannot pass silently.
        FAIL() << "the description was accepted";
    } catch (const vcl::FormError& error) {
        const std::string where = file.Path() + ":" + std::to_string(row.line) + ": ";
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with the path and line. For the first row that is the path followed
        // by ":2: ".
        EXPECT_EQ(std::string(error.what()).rfind(where, 0), 0u) << error.what();
        // Only a fragment is compared, so the wording around it may change without breaking the
        // table.
        EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DescriptionErrors, ::testing::ValuesIn(kBroken), RowName());

TEST(DescriptionReader, AMissingFileIsAnErrorNamingIt) {
    vcl::TForm form(nullptr);
    try {
        // A path starting with ":/" names a Qt resource, not a file on disk. Nothing is bound, so
        // the path is the only thing that can be at fault.
        form.LoadFromDescription(":/forms/Nowhere.dfm", {}, {});
        FAIL() << "a missing description was accepted";
    } catch (const vcl::FormError& error) {
        EXPECT_EQ(error.File(), ":/forms/Nowhere.dfm");
    }
}

// The caption is pieced together from every form a string may take. A doubled quote gives one
// apostrophe, a plus sign carries the string on to the next line, and #116 is the letter t between
// 'Vel' and 'rane '. #$263A is one UTF-16 unit, while #$D83D#$DE00 is a surrogate pair that must
// be joined into U+1F600. Compare the table row where #$D83D stands alone and is refused.
TEST(DescriptionReader, ReadsStringsCodesContinuationsAndHexColours) {
    const DescriptionFile file(
        "object Form1: TForm1\n"
        "  Caption = 'It''s ' + \n"
        "    'Vel'#116'rane ' + #$263A#$D83D#$DE00\n"
        "  Color = $00A4A0A0\n"
        "  object Button1: TButton\n"
        "    Caption = 'A & B'\n"
        "    OnClick = Button1Click\n"
        "  end\n"
        "end\n");
    vcl::TForm form(nullptr);
    vcl::TButton* button = nullptr;
    ClickCounter counter;
    form.LoadFromDescription(file.Path(), {vcl::Field("Button1", button)},
                             {vcl::Handler("Button1Click", &counter, &ClickCounter::Clicked)});
    // The colour is not read back; for $00A4A0A0 the test requires only that the load accepts it.
    EXPECT_EQ(form.Caption(), "It's Veltrane \u263A\U0001F600");
    EXPECT_EQ(form.Name(), "Form1");
    // Stops here if the field was not filled in, since the next lines dereference the pointer.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Caption(), "A & B");
    // The count is read straight after this call, so the handler has to run before Click returns.
    button->Click();
    EXPECT_EQ(counter.clicks, 1);
}

}  // namespace
