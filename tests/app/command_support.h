#pragma once

// What the tests of the download command share: the main window's fields and
// button, a folder of their own, and what the command shows meanwhile.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QWidget;

std::string ReadFile(const std::filesystem::path& path);
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// What a message box that appeared said, once it has been dismissed.
struct ShownMessage {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool ownedByMainWindow = false;
    QMessageBox::StandardButton defaultAnswer = QMessageBox::NoButton;
};

QWidget* VisibleProgressWindow();

// Polls for a message box or the progress window while the command runs in
// its own local event loop, and hands each to `onShown`, which returns true
// once it has dealt with it.
class ModalWatcher {
  public:
    explicit ModalWatcher(std::function<bool(QWidget*)> onShown);

  private:
    std::function<bool(QWidget*)> onShown_;
    QTimer timer_;
};

// Dismisses any message box that asks nothing, remembering what it said.
std::function<bool(QWidget*)> RecordMessage(ShownMessage& message);
// Answers any question (a box with Yes and No), remembering each.
std::function<bool(QWidget*)> AnswerQuestions(std::vector<ShownMessage>& asked,
                                              QMessageBox::StandardButton answer);
// The first of the handlers that deals with what is shown.
std::function<bool(QWidget*)> FirstOf(std::vector<std::function<bool(QWidget*)>> handlers);

// The main window with the texts each test types, put back afterwards, and a
// folder in the tests' home that the test may fill.
class DownloadCommand : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void Type(const std::string& url, const std::string& saveTo, const std::string& fileName);
    // Presses the picture button; returns when the command has finished.
    void PressDownload();
    // The same, dismissing the message box it shows, if any, and telling what it said.
    ShownMessage PressDownloadAndReadMessage();

    std::filesystem::path folder_;

  private:
    std::string initialTexts_[3];
    std::string initialNotice_;
};
