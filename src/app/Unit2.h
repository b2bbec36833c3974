#pragma once

#include "vcl/vcl.h"

// The help window: how to reach the maker, what the application is, who made it.
class TForm2 : public vcl::TForm {
  public:
    explicit TForm2(vcl::TComponent* Owner);

    vcl::TBitBtn* BitBtn1 = nullptr;
    vcl::TGroupBox* GroupBox1 = nullptr;
    vcl::TLabel* Label5 = nullptr;
    vcl::TLabel* Label6 = nullptr;
    vcl::TLabel* Label7 = nullptr;
    vcl::TGroupBox* GroupBox2 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    vcl::TLabel* Label4 = nullptr;
    vcl::TLabel* Label3 = nullptr;
    vcl::TGroupBox* GroupBox3 = nullptr;
    vcl::TLabel* Label1 = nullptr;
    vcl::TLabel* Label8 = nullptr;
    vcl::TLabel* Label9 = nullptr;
    vcl::TLabel* Label10 = nullptr;
    vcl::TPanel* Panel1 = nullptr;

    void BitBtn1Click(vcl::TObject* Sender);
};

extern TForm2* Form2;
