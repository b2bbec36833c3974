#pragma once

#include <QDialog>
#include <functional>

#include "vcl/progress_window.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vcl {

// What the person sees while waiting: name, address, bar, amounts, speed,
// time left, status, and a Cancel that works once.
class ProgressDialog : public QDialog {
  public:
    ProgressDialog(QWidget* owner, const std::string& fileName, const std::string& address,
                   std::function<void()> onCancel);

    void Show(const ProgressReport& report);

  protected:
    void reject() override;  // Escape
    void closeEvent(QCloseEvent* event) override;

  private:
    void RequestCancel();

    void ShowName(const QString& fileName);

    std::function<void()> onCancel_;
    bool cancelled_ = false;
    QLabel* name_;
    QString shownName_;  // whole, where the label may show it cut in the middle
    QProgressBar* bar_;
    QLabel* amount_;
    QLabel* speed_;
    QLabel* status_;
    QPushButton* cancel_;
};

// "about 3 min 20 s left"; empty when it cannot be known.
QString TimeLeft(const ProgressReport& report);

}  // namespace vcl
