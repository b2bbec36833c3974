/*
 * Drives the main window's download command from a test and records what it shows. The command
 * blocks in its own event loop, so a ModalWatcher made beforehand polls by timer and passes the
 * window on show to a handler. RecordMessage and AnswerQuestions make handlers for two separate
 * kinds of box, and FirstOf chains them. The DownloadCommand fixture types into the shared Form1,
 * clicks its button and puts its texts back.
 */
#include "command_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <sstream>

#include "Unit1.h"
#include "private_desktop.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Names come in no set order, so comparing the whole list with an expected one is dependable for a
// single entry.
std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

QWidget* VisibleProgressWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == "ProgressWindow") {
            return window;
        }
    }
    return nullptr;
}

// The handler's result is not used here: a window left open is handed over again at each tick. The
// timer is a member, so polling ends with the watcher.
ModalWatcher::ModalWatcher(std::function<bool(QWidget*)> onShown) : onShown_(std::move(onShown)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        QWidget* shown = QApplication::activeModalWidget();
        if (shown == nullptr) {
            shown = VisibleProgressWindow();
        }
        if (shown != nullptr) {
            onShown_(shown);
        }
    });
    timer_.start(20);
}

namespace {

// The whole message: a long name is cut in the middle on the screen, and is
// whole in what a screen reader says.
QString WholeText(const QMessageBox& box) {
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    return label != nullptr && !label->accessibleName().isEmpty() ? label->accessibleName()
                                                                  : box.text();
}

// Must run before the box is accepted or clicked. The values follow the field order of
// ShownMessage.
ShownMessage Read(const QMessageBox& box) {
    return {true,
            box.windowTitle(),
            WholeText(box),
            box.icon(),
            box.parentWidget() == vcl::Widget(Form1),
            box.standardButton(box.defaultButton())};
}

bool IsQuestion(const QMessageBox& box) {
    return box.button(QMessageBox::Yes) != nullptr && box.button(QMessageBox::No) != nullptr;
}

}  // namespace

// The message is held by reference and must outlive the handler; a later box overwrites an earlier
// one.
std::function<bool(QWidget*)> RecordMessage(ShownMessage& message) {
    return [&message](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr || IsQuestion(*box)) {
            return false;
        }
        message = Read(*box);
        box->accept();
        return true;
    };
}

// The answer must be Yes or No, the two buttons IsQuestion has made sure of.
std::function<bool(QWidget*)> AnswerQuestions(std::vector<ShownMessage>& asked,
                                              QMessageBox::StandardButton answer) {
    return [&asked, answer](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr || !IsQuestion(*box)) {
            return false;
        }
        asked.push_back(Read(*box));
        box->button(answer)->click();
        return true;
    };
}

// Order matters: handlers after the one that returns true do not see the window in that tick.
std::function<bool(QWidget*)> FirstOf(std::vector<std::function<bool(QWidget*)>> handlers) {
    return [handlers = std::move(handlers)](QWidget* shown) {
        for (const auto& handler : handlers) {
            if (handler(shown)) {
                return true;
            }
        }
        return false;
    };
}

void DownloadCommand::SetUp() {
    // In the tests' home, so that Save To may name it as "~/...".
    folder_ = Desktop().Home() /
              ("veltrane-app-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Form1 is shared by the tests of the program, so its texts are saved here for TearDown.
    initialTexts_[0] = Form1->LabeledEdit1->Text();
    initialTexts_[1] = Form1->LabeledEdit2->Text();
    initialTexts_[2] = Form1->LabeledEdit3->Text();
    initialNotice_ = Form1->Panel1->Caption();
    Form1->Show();
}

void DownloadCommand::TearDown() {
    fs::remove_all(folder_);
    Type(initialTexts_[0], initialTexts_[1], initialTexts_[2]);
    // A download's word in the notice line goes with the test.
    Form1->Panel1->SetCaption(initialNotice_);
}

void DownloadCommand::Type(const std::string& url, const std::string& saveTo,
                           const std::string& fileName) {
    Form1->LabeledEdit1->SetText(url);
    Form1->LabeledEdit2->SetText(saveTo);
    Form1->LabeledEdit3->SetText(fileName);
}

// The click runs the command before it returns, so watchers must exist already.
void DownloadCommand::PressDownload() {
    QTest::mouseClick(vcl::Widget(Form1->BitBtn1), Qt::LeftButton);
}

ShownMessage DownloadCommand::PressDownloadAndReadMessage() {
    ShownMessage message;
    const ModalWatcher watcher(RecordMessage(message));
    PressDownload();
    return message;
}
