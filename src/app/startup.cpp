/*
 * Sets up the application object before creating the forms. HandOver writes through Form1, so it
 * needs CreateVeltrane to have run first.
 */
#include "startup.h"

#include "Unit1.h"
#include "Unit2.h"
#include "identity.h"
#include "vcl/vcl.h"

void CreateVeltrane() {
    vcl::Application->Initialize();
    vcl::Application->SetTitle(veltrane::kProductName);
    vcl::Application->SetIdentity(veltrane::kProductName, veltrane::kVersion, veltrane::kMaker,
                                  veltrane::kDesktopId);
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(Form2);
}

void HandOver(const std::string& address) {
    // An empty address leaves the field's text untouched.
    if (!address.empty()) {
        Form1->LabeledEdit1->SetText(address);
    }
}
