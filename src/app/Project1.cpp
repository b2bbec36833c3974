#include <exception>
#include <iostream>

#include "Unit1.h"
#include "Unit2.h"
#include "identity.h"
#include "vcl/vcl.h"

int main() {
    try {
        vcl::Application->Initialize();
        vcl::Application->SetTitle("Veltrane");
        vcl::Application->SetIdentity(veltrane::kProductName, veltrane::kVersion, veltrane::kMaker);
        vcl::Application->CreateForm(Form1);
        vcl::Application->CreateForm(Form2);
        return vcl::Application->Run();
    } catch (const std::exception& error) {
        // A broken window description is a build fault: say which line.
        std::cerr << "veltrane: " << error.what() << '\n';
        return 1;
    }
}
