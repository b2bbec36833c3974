#include "progress_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "elided_text.h"

namespace vcl {
namespace {

constexpr int kBarSteps = 1000;

// text on label, cut in the middle where it is too wide; the whole of it
// is in the tooltip and is what a screen reader says.
void ShowWhole(QLabel* label, const QString& text) {
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideMiddle, kWidestRun);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
    label->setAccessibleName(text);
}

// Counted in 1024s and named so (KiB, MiB), as the engine's messages do.
QString Size(std::uint64_t bytes) {
    return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeIecFormat);
}

QLabel* AddLabel(QVBoxLayout* layout, const QString& name, const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    return label;
}

}  // namespace

QString TimeLeft(const ProgressReport& report) {
    if (!report.total || report.bytesPerSecond <= 0 || *report.total < report.received) {
        return {};
    }
    const auto seconds = static_cast<long long>(
        std::ceil(static_cast<double>(*report.total - report.received) / report.bytesPerSecond));
    if (seconds < 60) {
        return QStringLiteral("about %1 s left").arg(seconds);
    }
    if (seconds < 3600) {
        return QStringLiteral("about %1 min %2 s left").arg(seconds / 60).arg(seconds % 60);
    }
    return QStringLiteral("about %1 h %2 min left").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

ProgressDialog::ProgressDialog(QWidget* owner, const std::string& fileName,
                               const std::string& address, std::function<void()> onCancel)
    : QDialog(owner), onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("ProgressWindow"));
    // Not modal: the wait's InputGuard already keeps clicks and keys away from
    // the other windows, and a modal window would make Qt ignore the main
    // window's close box, which must cancel the transfer and end the program.
    // As a child of its owner it stays above it.

    auto* layout = new QVBoxLayout(this);
    name_ = AddLabel(layout, QStringLiteral("fileLabel"));
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    ShowName(QString::fromStdString(fileName));
    ShowWhole(AddLabel(layout, QStringLiteral("addressLabel")),
              QStringLiteral("from %1").arg(QString::fromStdString(address)));

    bar_ = new QProgressBar();
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(360);
    layout->addWidget(bar_);

    amount_ = AddLabel(layout, QStringLiteral("amountLabel"));
    speed_ = AddLabel(layout, QStringLiteral("speedLabel"));
    status_ = AddLabel(layout, QStringLiteral("statusLabel"));

    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // Enter must not cancel by accident; only the button, Escape or the close box do.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { RequestCancel(); });
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(cancel_);
    layout->addLayout(row);
}

void ProgressDialog::ShowName(const QString& fileName) {
    shownName_ = fileName;
    if (fileName.isEmpty()) {
        // Into a folder, the server's answer names the file.
        setWindowTitle(QStringLiteral("Downloading"));
        ShowWhole(name_, QStringLiteral("Waiting for the server to name the file..."));
        return;
    }
    setWindowTitle(QStringLiteral("Downloading %1").arg(fileName));
    ShowWhole(name_, fileName);
}

void ProgressDialog::Show(const ProgressReport& report) {
    // The server's answer may name the file only once the download has begun.
    const QString fileName = QString::fromStdString(report.fileName);
    if (!fileName.isEmpty() && fileName != shownName_) {
        ShowName(fileName);
    }
    if (report.total && *report.total > 0) {
        bar_->setRange(0, kBarSteps);
        const double done = static_cast<double>(std::min(report.received, *report.total)) /
                            static_cast<double>(*report.total);
        bar_->setValue(static_cast<int>(done * kBarSteps));
        amount_->setText(
            QStringLiteral("%1 of %2").arg(Size(report.received), Size(*report.total)));
    } else {
        bar_->setRange(0, 0);  // busy: the size is not known
        amount_->setText(Size(report.received));
    }
    QString speed;
    if (report.bytesPerSecond > 0) {
        speed = QStringLiteral("%1/s").arg(Size(static_cast<std::uint64_t>(report.bytesPerSecond)));
        const QString left = TimeLeft(report);
        if (!left.isEmpty()) {
            speed += QStringLiteral(", ") + left;
        }
    }
    speed_->setText(speed);
    status_->setText(cancelled_ ? QStringLiteral("Cancelling...")
                                : QString::fromStdString(report.status));
}

void ProgressDialog::reject() {
    RequestCancel();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
    // The window goes when the operation has ended, not before.
    event->ignore();
    RequestCancel();
}

void ProgressDialog::RequestCancel() {
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    cancel_->setEnabled(false);
    status_->setText(QStringLiteral("Cancelling..."));
    if (onCancel_) {
        onCancel_();
    }
}

}  // namespace vcl
