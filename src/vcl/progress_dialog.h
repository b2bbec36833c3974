#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>

#include "vcl/progress_report.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace vcl {

// What the person sees while waiting: name, address, bar, amounts, speed,
// time left, status, a Pause where the operation can keep what it did, and
// a Cancel that asks first when there is much to lose. Either works once.
class ProgressDialog : public QDialog {
  public:
    ProgressDialog(QWidget* owner, const std::string& fileName, const std::string& address,
                   ProgressControls controls);

    void Show(const ProgressReport& report);
    // The operation is over: a question still open is answered No.
    void OperationEnded();

  protected:
    void reject() override;  // Escape
    void closeEvent(QCloseEvent* event) override;

  private:
    void RequestCancel();
    void RequestPause();
    bool AgreesToCancel();
    void Stopping(const QString& status);

    void ShowName(const QString& fileName);
    void ShowTitle();

    ProgressControls controls_;
    ProgressReport latest_;
    bool stopping_ = false;
    QPointer<QMessageBox> question_;
    QLabel* name_;
    QString shownName_;  // whole, where the label may show it cut in the middle
    QProgressBar* bar_;
    QLabel* amount_;
    QLabel* speed_;
    QLabel* status_;
    QPushButton* pause_;
    QPushButton* cancel_;
};

// How much has arrived, from 0 to 1; nothing while the size is not known.
std::optional<double> DoneFraction(const ProgressReport& report);
// "about 3 min 20 s left"; empty when it cannot be known.
QString TimeLeft(const ProgressReport& report);
// The speed and the time left ("1.0 MiB/s, about 3 s left"), or how long the
// server has been silent; empty before anything can be said.
QString SpeedLine(const ProgressReport& report);

}  // namespace vcl
