/*
 * Loads the form descriptions built into the program as resources, Unit1.dfm and Unit2.dfm, into
 * plain vcl::TForm objects and checks what a person would meet. Loading connects names in the
 * description to local pointers through vcl::Field and to counting methods through vcl::Handler.
 * The controls can therefore be used only after LoadFromDescription, and the focus checks also
 * need the form to be shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "form_files.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

// The program's own descriptions, read by a plain form with the same fields.
TEST(ProgramDescriptions, MainWindowLoadsAndTabCyclesButtonUrlSaveToFileNameHelp) {
    vcl::TForm form(nullptr);
    vcl::TImage* image = nullptr;
    vcl::TBitBtn* download = nullptr;
    vcl::TLabeledEdit *url = nullptr, *saveTo = nullptr, *fileName = nullptr;
    vcl::TButton* help = nullptr;
    vcl::TPanel* panel = nullptr;
    ClickCounter clicks;
    // Kept apart from clicks, so that the creation handler's single call cannot hide a button
    // handler that ran by mistake.
    ClickCounter created;
    form.LoadFromDescription(":/forms/Unit1.dfm",
                             {vcl::Field("Image1", image), vcl::Field("BitBtn1", download),
                              vcl::Field("LabeledEdit1", url), vcl::Field("LabeledEdit2", saveTo),
                              vcl::Field("LabeledEdit3", fileName), vcl::Field("Button1", help),
                              vcl::Field("Panel1", panel)},
                             {vcl::Handler("FormCreate", &created, &ClickCounter::Clicked),
                              vcl::Handler("BitBtn1Click", &clicks, &ClickCounter::Clicked),
                              vcl::Handler("Button1Click", &clicks, &ClickCounter::Clicked)});
    // Save To is filled in at run time, once the description is applied.
    EXPECT_EQ(created.clicks, 1);
    EXPECT_EQ(saveTo->Text(), "");
    form.Show();
    EXPECT_EQ(vcl::Widget(&form)->size(), QSize(662, 225));
    EXPECT_EQ(panel->Caption(), "Sample notice line");

    const std::vector<QWidget*> cycle = {vcl::Widget(download), vcl::Widget(url),
                                         vcl::Widget(saveTo), vcl::Widget(fileName),
                                         vcl::Widget(help)};
    // Focus arrives some time after Show, and the first Tab must start from the download button
    // for the order below to hold.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycle.front()->hasFocus(); }));
    // Runs one step past the last control: with five controls, i = 5 gives index 0, so the final
    // Tab must come back to the download button.
    for (std::size_t i = 1; i <= cycle.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), cycle[i % cycle.size()]) << "after Tab " << i;
    }
    // Neither loading the form nor tabbing through it may press a button.
    EXPECT_EQ(clicks.clicks, 0);
}

TEST(ProgramDescriptions, HelpWindowLoadsWithOkAsItsOnlyFocusableControl) {
    vcl::TForm form(nullptr);
    vcl::TBitBtn* ok = nullptr;
    vcl::TGroupBox* company = nullptr;
    vcl::TLabel* programmedBy = nullptr;
    ClickCounter clicks;
    form.LoadFromDescription(":/forms/Unit2.dfm",
                             {vcl::Field("BitBtn1", ok), vcl::Field("GroupBox3", company),
                              vcl::Field("Label8", programmedBy)},
                             {vcl::Handler("BitBtn1Click", &clicks, &ClickCounter::Clicked)});
    form.Show();
    EXPECT_EQ(ok->Caption(), "OK");
    EXPECT_EQ(ok->NumGlyphs(), 2);
    EXPECT_EQ(programmedBy->Caption(), "Programmed By: Sample Programmer");
    EXPECT_EQ(programmedBy->Parent(), company);

    int focusable = 0;
    // findChildren searches all levels, so controls inside the group boxes count too.
    for (QWidget* child : vcl::Widget(&form)->findChildren<QWidget*>()) {
        focusable += child->focusPolicy() != Qt::NoFocus ? 1 : 0;
    }
    EXPECT_EQ(focusable, 1);
    // Sent straight to the button, so this checks that Return presses OK and runs its handler
    // exactly once.
    QTest::keyClick(vcl::Widget(ok), Qt::Key_Return);
    EXPECT_EQ(clicks.clicks, 1);
}

}  // namespace
