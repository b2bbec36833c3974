#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

#include "vcl/progress_report.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace vcl {

// What the person sees while waiting: name, origin, bar, amount, speed,
// status, as sample() words them, a Pause where the operation can keep what
// it did, and a Cancel that asks first when there is much to lose. Either
// works once.
class ProgressDialog : public QDialog {
  public:
    ProgressDialog(QWidget* owner, std::function<ProgressReport()> sample,
                   ProgressControls controls);

    // Shows what sample() reports now, and returns it.
    ProgressReport Refresh();
    // The operation is over: a question still open is answered No.
    void OperationEnded();

  protected:
    void reject() override;  // Escape
    void closeEvent(QCloseEvent* event) override;

  private:
    void Show(const ProgressReport& report);
    void RequestCancel();
    void RequestPause();
    bool AgreesToCancel();
    void Stopping();

    std::function<ProgressReport()> sample_;
    ProgressControls controls_;
    bool stopping_ = false;
    QPointer<QMessageBox> question_;
    QLabel* name_;
    QLabel* origin_;
    ProgressReport latest_;  // whole, where a label may show it cut
    QProgressBar* bar_;
    QLabel* amount_;
    QLabel* speed_;
    QLabel* status_;
    QPushButton* pause_;
    QPushButton* cancel_;
};

}  // namespace vcl
