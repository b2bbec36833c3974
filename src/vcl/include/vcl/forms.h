#pragma once

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "vcl/controls.h"

namespace vcl {

// A fault in a window description, told as "file:line: message".
class FormError : public std::runtime_error {
  public:
    FormError(const std::string& file, int line, const std::string& message);

    const std::string& File() const { return file_; }
    int Line() const { return line_; }

  private:
    std::string file_;
    int line_;
};

// Ties a field of the form class to the control of that name in its description.
struct FieldBinding {
    std::string name;
    std::string className;
    std::function<bool(TComponent*)> bind;  // false when the control is of another class
};

template <class T>
FieldBinding Field(const std::string& name, T*& field) {
    return {name, T::kClassName, [&field](TComponent* component) {
                field = dynamic_cast<T*>(component);
                return field != nullptr;
            }};
}

// Ties an event property (OnClick = BitBtn1Click) to a handler of the form class.
struct HandlerBinding {
    std::string name;
    TNotifyEvent handler;
};

template <class Form>
HandlerBinding Handler(const std::string& name, Form* form, void (Form::*method)(TObject*)) {
    return {name, [form, method](TObject* sender) { (form->*method)(sender); }};
}

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};

class TForm : public TWinControl {
  public:
    static constexpr const char* kClassName = "TForm";

    explicit TForm(TComponent* Owner);
    ~TForm() override;
    std::string ClassName() const override { return kClassName; }

    // Makes the window visible and brings it to the front.
    void Show();
    void Hide();
    // Asks CloseQuery; closing the main form ends the application, any other only hides.
    // Called while CloseQuery runs, it does nothing: that call's answer decides.
    void Close();

    // Returning false keeps the window open.
    virtual bool CloseQuery() { return true; }

    // Runs once the whole description has been applied, before the window
    // is first shown: where a form fills in what is known only at run time.
    TNotifyEvent OnCreate;

    // Builds the window from its description (a Qt resource path such as
    // ":/forms/Unit1.dfm", or a file path) and binds fields and handlers by name.
    // Throws FormError naming the file and line of the first fault.
    void LoadFromDescription(const std::string& resourcePath,
                             std::initializer_list<FieldBinding> fields,
                             std::initializer_list<HandlerBinding> handlers);
    // True while the description's properties are being set, before Loaded.
    bool Loading() const { return loading_; }

    void SetClientSize(int width, int height);

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize) { autoSize_ = autoSize; }
    // The position stored in the description, used only by poDesigned.
    void SetDesignedPosition(int left, int top);
    int DesignedLeft() const { return designedLeft_; }
    int DesignedTop() const { return designedTop_; }

  protected:
    void CaptionChanged() override;
    void Loaded() override;

  private:
    friend class FormWindow;

    void PlaceForFirstShowing();
    bool OnCloseRequest();
    bool ActivateButton(bool defaultButton);
    void FitClientToControls();
    void ChainTabOrder();

    TBorderStyle borderStyle_ = bsSizeable;
    TPosition position_ = poDesigned;
    bool autoSize_ = false;
    bool loading_ = false;
    bool placed_ = false;
    bool inCloseQuery_ = false;
    int designedLeft_ = 0;
    int designedTop_ = 0;
};

// Message box flags and answers, as the classic API spells them.
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_OKCANCEL = 0x1;
inline constexpr int MB_YESNOCANCEL = 0x3;
inline constexpr int MB_YESNO = 0x4;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONSTOP = MB_ICONERROR;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr int MB_ICONINFORMATION = 0x40;
// Which answer Enter gives: the first (the default) or the second.
inline constexpr int MB_DEFBUTTON1 = 0x000;
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class TApplication : public TComponent {
  public:
    static constexpr const char* kClassName = "TApplication";

    TApplication();
    ~TApplication() override;
    std::string ClassName() const override { return kClassName; }

    // Must come first in main: starts Qt (with no command line of its own),
    // font substitutes for families the platform lacks, the application icon.
    // Without a display it says so in one line and ends the program (status 1).
    void Initialize();

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);
    // desktopId names the installed desktop entry (without ".desktop"), so
    // task bars and docks show its icon and group the windows under it.
    void SetIdentity(const std::string& name, const std::string& version,
                     const std::string& organization, const std::string& desktopId);

    // Creates a form owned by the application, hidden; the first one is the main form.
    template <class T>
    void CreateForm(T*& ref) {
        T* form = new T(this);
        ref = form;
        if (mainForm_ == nullptr) {
            mainForm_ = form;
        }
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs until it closes; then destroys the forms.
    int Run();
    // Ends Run's event loop.
    void Terminate();
    // True once the system asked the program to end (SIGTERM, SIGINT,
    // SIGHUP, as at a logout): windows then close without asking questions.
    bool Terminating() const { return terminating_; }
    void ProcessMessages();

    // A modal message box owned by the main form; returns IDOK, IDCANCEL, ...
    int MessageBox(const std::string& text, const std::string& caption, int flags);

  protected:
    void ComponentRemoved(TComponent* component) override;

  private:
    TForm* mainForm_ = nullptr;
    std::string title_;
    bool terminating_ = false;
};

extern TApplication* Application;

}  // namespace vcl
