#include "progress_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "caption_bar.h"
#include "elided_text.h"
#include "message_text.h"

namespace vcl {
namespace {

using namespace std::chrono_literals;

constexpr int kBarSteps = 1000;
// Beyond this an estimate says nothing a person can plan by.
constexpr double kLongestEstimate = 7 * 24 * 3600.0;
// Less than a byte a second is nothing flowing at all.
constexpr double kSlowestRate = 1.0;

// text on label, cut in the middle where it is too wide; the whole of it
// is in the tooltip and is what a screen reader says.
void ShowWhole(QLabel* label, const QString& text) {
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideMiddle, kWidestRun);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
    label->setAccessibleName(text);
}

// A line that changes as the operation goes on, cut at its end where it is
// too wide for the window, the whole of it in the tooltip.
void ShowLine(QLabel* label, const QString& text) {
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, kWidestRun);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

// Counted in 1024s and named so (KiB, MiB), as the engine's messages do.
QString Size(std::uint64_t bytes) {
    return QLocale().formattedDataSize(
        static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX)), 1,
        QLocale::DataSizeIecFormat);
}

// "12 s", "3 min 20 s", "2 h 5 min", "3 d 4 h".
QString Duration(long long seconds) {
    if (seconds < 60) {
        return QStringLiteral("%1 s").arg(seconds);
    }
    if (seconds < 3600) {
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    }
    if (seconds < 24 * 3600) {
        return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
    }
    return QStringLiteral("%1 d %2 h").arg(seconds / (24 * 3600)).arg(seconds % (24 * 3600) / 3600);
}

QLabel* AddLabel(QVBoxLayout* layout, const QString& name, const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    return label;
}

QPushButton* AddButton(QHBoxLayout* row, const QString& name, const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    // Enter must not stop anything by accident; only the buttons, Escape or
    // the close box do.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

}  // namespace

std::optional<double> DoneFraction(const ProgressReport& report) {
    if (!report.total || *report.total == 0) {
        return std::nullopt;
    }
    return static_cast<double>(std::min(report.received, *report.total)) /
           static_cast<double>(*report.total);
}

QString TimeLeft(const ProgressReport& report) {
    // Nothing to go by: no size, nothing flowing, or nothing left to come
    // (a server that sent more than it announced included).
    if (!report.total || !(report.bytesPerSecond >= kSlowestRate) ||
        report.received >= *report.total) {
        return {};
    }
    const double seconds =
        std::ceil(static_cast<double>(*report.total - report.received) / report.bytesPerSecond);
    if (!(seconds <= kLongestEstimate)) {
        return QStringLiteral("more than a week left");
    }
    return QStringLiteral("about %1 left").arg(Duration(std::llround(seconds)));
}

QString SpeedLine(const ProgressReport& report) {
    if (report.quietFor > 0s) {
        return QStringLiteral("Waiting for the server: nothing has arrived for %1")
            .arg(Duration(report.quietFor.count()));
    }
    if (!(report.bytesPerSecond >= kSlowestRate)) {
        return {};
    }
    QString line = QStringLiteral("%1/s").arg(Size(static_cast<std::uint64_t>(
        std::min(report.bytesPerSecond, static_cast<double>(INT64_MAX / 2)))));
    const QString left = TimeLeft(report);
    if (!left.isEmpty()) {
        line += QStringLiteral(", ") + left;
    }
    return line;
}

ProgressDialog::ProgressDialog(QWidget* owner, const std::string& fileName,
                               const std::string& address, ProgressControls controls)
    : QDialog(owner), controls_(std::move(controls)) {
    setObjectName(QStringLiteral("ProgressWindow"));
    // Not modal: the wait's InputGuard already keeps clicks and keys away from
    // the other windows, and a modal window would make Qt ignore the main
    // window's close box, which must cancel the transfer and end the program.
    // As a child of its owner it stays above it.

    auto* layout = new QVBoxLayout(this);
    if (QtDrawsTheFrame()) {
        // A dialog's frame: the title and a close box, as the window manager
        // draws it on X11, not Qt's with minimise and maximise.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        layout->setMenuBar(new CaptionBar(this));
    }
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

    auto* row = new QHBoxLayout();
    row->addStretch();
    pause_ = AddButton(row, QStringLiteral("pauseButton"), QStringLiteral("Pause"));
    pause_->setVisible(static_cast<bool>(controls_.onPause));
    connect(pause_, &QPushButton::clicked, this, [this] { RequestPause(); });
    cancel_ = AddButton(row, QStringLiteral("cancelButton"), QStringLiteral("Cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] { RequestCancel(); });
    layout->addLayout(row);

    // One width whatever the texts say: every line is cut to the widest run,
    // so a silence, a long retry reason or a name the server gives later
    // never makes the window jump.
    const QMargins margins = layout->contentsMargins();
    setFixedWidth(kWidestRun + margins.left() + margins.right());
}

void ProgressDialog::ShowName(const QString& fileName) {
    shownName_ = fileName;
    // Into a folder, the server's answer names the file.
    ShowWhole(name_, fileName.isEmpty()
                         ? QStringLiteral("Waiting for the server to name the file...")
                         : fileName);
    ShowTitle();
}

// "42% Downloading big.iso": the title is what a taskbar shows of the window.
void ProgressDialog::ShowTitle() {
    QString title = shownName_.isEmpty() ? QStringLiteral("Downloading")
                                         : QStringLiteral("Downloading %1").arg(shownName_);
    if (const auto done = DoneFraction(latest_)) {
        title = QStringLiteral("%1% %2").arg(static_cast<int>(*done * 100)).arg(title);
    }
    if (title != windowTitle()) {
        setWindowTitle(title);
    }
}

void ProgressDialog::Show(const ProgressReport& report) {
    latest_ = report;
    // The server's answer may name the file only once the download has begun.
    const QString fileName = QString::fromStdString(report.fileName);
    if (!fileName.isEmpty() && fileName != shownName_) {
        ShowName(fileName);
    }
    ShowTitle();
    if (const auto done = DoneFraction(report)) {
        bar_->setRange(0, kBarSteps);
        bar_->setValue(static_cast<int>(*done * kBarSteps));
        ShowLine(amount_,
                 QStringLiteral("%1 of %2").arg(Size(report.received), Size(*report.total)));
    } else {
        bar_->setRange(0, 0);  // busy: the size is not known
        ShowLine(amount_, Size(report.received));
    }
    ShowLine(speed_, SpeedLine(report));
    if (!stopping_) {
        ShowLine(status_, QString::fromStdString(report.status));
    }
}

void ProgressDialog::OperationEnded() {
    if (question_) {
        question_->done(QMessageBox::No);
    }
}

// Escape and the close box are Cancel, with its question: they are how a
// dialog is dismissed, and whatever is worth keeping is asked about first.
void ProgressDialog::reject() {
    RequestCancel();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
    // The window goes when the operation has ended, not before.
    event->ignore();
    RequestCancel();
}

bool ProgressDialog::AgreesToCancel() {
    const std::string text = controls_.cancelQuestion ? controls_.cancelQuestion(latest_) : "";
    if (text.empty()) {
        return true;
    }
    if (question_) {
        return false;  // asked already; that answer decides
    }
    const QString whole = QString::fromStdString(text);
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    QMessageBox box(QMessageBox::Question, owner != nullptr ? owner->windowTitle() : windowTitle(),
                    whole, QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    SetMessageText(box, whole);
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    question_ = &box;
    const int answer = box.exec();
    question_ = nullptr;
    return answer == QMessageBox::Yes;
}

void ProgressDialog::RequestCancel() {
    if (stopping_ || !AgreesToCancel()) {
        return;
    }
    Stopping(QStringLiteral("Cancelling..."));
    if (controls_.onCancel) {
        controls_.onCancel();
    }
}

void ProgressDialog::RequestPause() {
    if (stopping_) {
        return;
    }
    Stopping(QStringLiteral("Pausing..."));
    if (controls_.onPause) {
        controls_.onPause();
    }
}

void ProgressDialog::Stopping(const QString& status) {
    stopping_ = true;
    pause_->setEnabled(false);
    cancel_->setEnabled(false);
    ShowLine(status_, status);
}

}  // namespace vcl
