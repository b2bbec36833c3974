#include <QApplication>
#include <QMessageBox>

#include "message_text.h"
#include "pictures.h"
#include "platform_start.h"
#include "start_up_warm_up.h"
#include "termination_signals.h"
#include "vcl/forms.h"
#include "vcl/qt_access.h"

namespace vcl {
namespace {

// The program reads no command line; Qt gets a fixed one.
int gArgc = 1;
char gProgramName[] = "veltrane";
char* gArgv[] = {gProgramName, nullptr};

bool gRunning = false;

QMessageBox::Icon IconFor(int flags) {
    switch (flags & 0xF0) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

struct Answer {
    QMessageBox::StandardButton button;
    int id;
};

std::vector<Answer> AnswersFor(int flags) {
    switch (flags & 0x0F) {
        case MB_OKCANCEL:
            return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNOCANCEL:
            return {{QMessageBox::Yes, IDYES},
                    {QMessageBox::No, IDNO},
                    {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNO:
            return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        default:
            return {{QMessageBox::Ok, IDOK}};
    }
}

}  // namespace

// Never destroyed: Qt must not be torn down during static destruction. The
// forms go at the end of Run.
TApplication* Application = new TApplication();

FormError::FormError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message),
      file_(file),
      line_(line) {}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    DestroyComponents();
}

void TApplication::Initialize() {
    if (QApplication::instance() == nullptr) {
        // The font configuration and the session bus are prepared on the
        // other processor while this one connects to the display server.
        const StartUpWarmUp warmUp;
        StartWindowSystem(gArgc, gArgv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    WatchTerminationSignals([this] {
        terminating_ = true;
        // A question left open would hold the ending up until answered.
        if (QWidget* question = QApplication::activeModalWidget()) {
            question->close();
        }
        if (mainForm_ != nullptr) {
            mainForm_->Close();
        }
    });
    QApplication::setWindowIcon(LoadIconResource(":/icons/veltrane.ico"));
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    // The application's name is what the window system shows for the program
    // as a whole (X11's WM_CLASS, Wayland's app id). Not the display name: Qt
    // would append that to every window caption that does not end with it.
    QCoreApplication::setApplicationName(QString::fromStdString(title));
}

void TApplication::SetIdentity(const std::string& name, const std::string& version,
                               const std::string& organization, const std::string& desktopId) {
    QCoreApplication::setApplicationName(QString::fromStdString(name));
    QCoreApplication::setApplicationVersion(QString::fromStdString(version));
    QCoreApplication::setOrganizationName(QString::fromStdString(organization));
    // Wayland's app id. X11 has no such field: there the desktop entry's
    // StartupWMClass names the window class, which is the application name.
    QGuiApplication::setDesktopFileName(QString::fromStdString(desktopId));
}

int TApplication::Run() {
    int code = 0;
    if (mainForm_ != nullptr) {
        mainForm_->Show();
        gRunning = true;
        code = QApplication::exec();
        gRunning = false;
    }
    DestroyComponents();
    return code;
}

void TApplication::Terminate() {
    if (gRunning) {
        QCoreApplication::exit(0);
    }
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, int flags) {
    QWidget* owner = mainForm_ != nullptr ? Widget(mainForm_) : nullptr;
    const QString whole = QString::fromStdString(text);
    QMessageBox box(IconFor(flags), QString::fromStdString(caption), whole, QMessageBox::NoButton,
                    owner);
    box.setTextFormat(Qt::PlainText);
    SetMessageText(box, whole);
    const std::vector<Answer> answers = AnswersFor(flags);
    for (const Answer& answer : answers) {
        box.addButton(answer.button);
    }
    const std::size_t byDefault = (flags & MB_DEFBUTTON2) != 0 && answers.size() > 1 ? 1 : 0;
    box.setDefaultButton(answers[byDefault].button);
    box.setWindowModality(Qt::ApplicationModal);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const Answer& answer : answers) {
        if (answer.button == pressed) {
            return answer.id;
        }
    }
    return answers.back().id;  // closed without an answer: the last, most cautious one
}

void TApplication::ComponentRemoved(TComponent* component) {
    if (component == mainForm_) {
        mainForm_ = nullptr;
    }
}

}  // namespace vcl
