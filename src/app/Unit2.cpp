/*
 * Ties a form's controls and its one click handler to a window description, and on that click
 * brings back the main form and hides this one.
 */
#include "Unit2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(vcl::TComponent* Owner) : vcl::TForm(Owner) {
    LoadFromDescription(
        ":/forms/Unit2.dfm",
        {vcl::Field("BitBtn1", BitBtn1), vcl::Field("GroupBox1", GroupBox1),
         vcl::Field("Label5", Label5), vcl::Field("Label6", Label6), vcl::Field("Label7", Label7),
         vcl::Field("GroupBox2", GroupBox2), vcl::Field("Label2", Label2),
         vcl::Field("Label4", Label4), vcl::Field("Label3", Label3),
         vcl::Field("GroupBox3", GroupBox3), vcl::Field("Label1", Label1),
         vcl::Field("Label8", Label8), vcl::Field("Label9", Label9), vcl::Field("Label10", Label10),
         vcl::Field("Panel1", Panel1)},
        {vcl::Handler("BitBtn1Click", this, &TForm2::BitBtn1Click)});
}

// Back to the main window: the form the program made first.
void TForm2::BitBtn1Click(vcl::TObject* /*Sender*/) {
    // Without a main form there is nothing to show, and this form still hides. Showing comes
    // first, so a main form is asked up before this one goes.
    if (vcl::TForm* main = vcl::Application->MainForm()) {
        main->Show();
    }
    Hide();
}
