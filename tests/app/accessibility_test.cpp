// What a screen reader learns about every control of both windows, read
// through Qt's accessibility interface, which the AT-SPI bridge passes on.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

// One expected row: the control, with the role and name its accessible interface must give. The
// control is only pointed to, and also serves as the key for ticking it off in
// ExpectEveryControlListed.
struct Spoken {
    // Appears in the trace of a failure, to tell which row it was.
    const char* what;
    vcl::TControl* control;
    QAccessible::Role role;
    std::string name;
};

// Asks Qt for the interface of the widget behind the control. Qt owns and caches it, so callers
// must not delete it.
QAccessibleInterface* Interface(const vcl::TControl* control) {
    return QAccessible::queryAccessibleInterface(vcl::Widget(control));
}

void ExpectSpoken(const std::vector<Spoken>& rows) {
    for (const Spoken& row : rows) {
        SCOPED_TRACE(row.what);
        QAccessibleInterface* spoken = Interface(row.control);
        // Guards the calls below against a null pointer. A failure here leaves this function, so
        // later rows go unchecked, but the calling test carries on.
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->role(), row.role);
        EXPECT_EQ(spoken->text(QAccessible::Name).toStdString(), row.name);
    }
}

// Every control of the window, the window's own included, at any depth.
void CollectControls(vcl::TControl* control, std::set<vcl::TControl*>& found) {
    // Added before the cast, so controls that cannot hold others are collected as well as
    // containers.
    found.insert(control);
    if (auto* container = dynamic_cast<vcl::TWinControl*>(control)) {
        for (int i = 0; i < container->ControlCount(); ++i) {
            CollectControls(container->Controls(i), found);
        }
    }
}

// Collects the controls from the form itself and strikes out those the rows name; what remains has
// no row. A control added to a window therefore fails the test until it is listed. A row whose
// control is not in the tree strikes out nothing and is not reported here.
void ExpectEveryControlListed(vcl::TForm* form, const std::vector<Spoken>& rows) {
    std::set<vcl::TControl*> controls;
    CollectControls(form, controls);
    for (const Spoken& row : rows) {
        controls.erase(row.control);
    }
    for (const vcl::TControl* missed : controls) {
        // Does not stop the loop, so one run names all the controls missed.
        ADD_FAILURE() << "not in the table: " << missed->Name();
    }
}

TEST(ScreenReader, NamesEveryControlOfTheMainWindow) {
    using QAccessible::EditableText, QAccessible::StaticText;
    // Built while the test runs, because the rows take pointers and a caption from the live form,
    // which must exist by then.
    const std::vector<Spoken> rows = {
        {"the window", Form1, QAccessible::Window, "Veltrane"},
        {"the banner, a picture with nothing to say", Form1->Image1, QAccessible::Graphic, ""},
        {"the picture button, by its hint", Form1->BitBtn1, QAccessible::Button, "Download..."},
        {"the address field, by its caption", Form1->LabeledEdit1, EditableText, "Download URL :"},
        {"the address caption", Form1->LabeledEdit1->EditLabel(), StaticText, "Download URL :"},
        {"the folder field, by its caption", Form1->LabeledEdit2, EditableText, "Save To :"},
        {"the folder caption", Form1->LabeledEdit2->EditLabel(), StaticText, "Save To :"},
        {"the file name field, by its caption", Form1->LabeledEdit3, EditableText, "File Name :"},
        {"the file name caption", Form1->LabeledEdit3->EditLabel(), StaticText, "File Name :"},
        {"the Help button", Form1->Button1, QAccessible::Button, "Help..."},
        {"the notice line", Form1->Panel1, StaticText, Form1->Panel1->Caption()},
    };
    ExpectSpoken(rows);
    ExpectEveryControlListed(Form1, rows);
    // The notice row compares the spoken name with the panel's own caption, and two empty strings
    // would agree; this rules that out.
    EXPECT_FALSE(Form1->Panel1->Caption().empty());
}

TEST(ScreenReader, NamesEveryControlOfTheHelpWindow) {
    using QAccessible::Grouping, QAccessible::StaticText;
    // Takes the expected name from the label's own caption, so rewording the label does not break
    // the test; what is checked is that the caption is what gets spoken.
    auto label = [](const char* what, vcl::TLabel* control) {
        return Spoken{what, control, StaticText, control->Caption()};
    };
    // Rows with a literal name pin the exact wording, so changing such a text in the window means
    // changing it here.
    const std::vector<Spoken> rows = {
        {"the window", Form2, QAccessible::Window, "Veltrane - Help..."},
        {"the OK button", Form2->BitBtn1, QAccessible::Button, "OK"},
        {"the contact group", Form2->GroupBox1, Grouping, "Contact Us :"},
        label("the e-mail line", Form2->Label5),
        label("the first page line", Form2->Label6),
        label("the second page line", Form2->Label7),
        {"the application group", Form2->GroupBox2, Grouping, "About Application :"},
        {"the name line", Form2->Label2, StaticText, "Application Name : Veltrane"},
        {"the date line", Form2->Label4, StaticText, "Date published : August 4 . 2014"},
        {"the version line", Form2->Label3, StaticText, "Version : 1.0.0.0"},
        {"the credits group", Form2->GroupBox3, Grouping, "Company And Programmer :"},
        label("the developer line", Form2->Label1),
        label("the programmer line", Form2->Label8),
        label("the publisher line", Form2->Label9),
        label("the designer line", Form2->Label10),
        {"the notice line", Form2->Panel1, StaticText, Form2->Panel1->Caption()},
    };
    ExpectSpoken(rows);
    ExpectEveryControlListed(Form2, rows);
}

// The caption is the field's label in the relation sense too, so a screen
// reader can go from either to the other.
TEST(ScreenReader, EachFieldIsLabelledByTheCaptionAboveIt) {
    for (vcl::TLabeledEdit* field :
         {Form1->LabeledEdit1, Form1->LabeledEdit2, Form1->LabeledEdit3}) {
        SCOPED_TRACE(field->Name());
        // Each entry pairs a related interface with the kind of relation; asking for Label leaves
        // out other kinds.
        const auto labels = Interface(field)->relations(QAccessible::Label);
        // Must stop the test when it fails, since front() on an empty list is undefined. It also
        // refuses a second label.
        ASSERT_EQ(labels.size(), 1);
        // Comparing pointers is enough, as Qt hands out the same cached interface for a widget
        // each time it is asked.
        EXPECT_EQ(labels.front().first, Interface(field->EditLabel()));
    }
}

// Its tooltip stays what a sighted person reads on hovering.
TEST(ScreenReader, ThePictureButtonDescribesItselfByItsTooltipToo) {
    // The main window's table expects the same text as this button's Name; here it must be in the
    // Description as well, which is a separate text.
    EXPECT_EQ(Interface(Form1->BitBtn1)->text(QAccessible::Description), "Download...");
}

}  // namespace
