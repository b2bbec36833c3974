#include "progress_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "caption_bar.h"
#include "elided_text.h"
#include "message_text.h"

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

// A line that changes as the operation goes on, cut at its end where it is
// too wide for the window, the whole of it in the tooltip.
void ShowLine(QLabel* label, const QString& text) {
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, kWidestRun);
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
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

ProgressDialog::ProgressDialog(QWidget* owner, std::function<ProgressReport()> sample,
                               ProgressControls controls)
    : QDialog(owner), sample_(std::move(sample)), controls_(std::move(controls)) {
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
    origin_ = AddLabel(layout, QStringLiteral("addressLabel"));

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

ProgressReport ProgressDialog::Refresh() {
    ProgressReport report = sample_();
    Show(report);
    return report;
}

// Only what changed is shown again: a label's tooltip and what a screen
// reader says are set with its text.
void ProgressDialog::Show(const ProgressReport& report) {
    if (report.name != latest_.name) {
        ShowWhole(name_, QString::fromStdString(report.name));
    }
    if (report.origin != latest_.origin) {
        ShowWhole(origin_, QString::fromStdString(report.origin));
    }
    if (const QString title = QString::fromStdString(report.title); title != windowTitle()) {
        setWindowTitle(title);
    }
    if (report.done) {
        bar_->setRange(0, kBarSteps);
        bar_->setValue(static_cast<int>(*report.done * kBarSteps));
    } else {
        bar_->setRange(0, 0);  // busy: how far it is cannot be known
    }
    ShowLine(amount_, QString::fromStdString(report.amount));
    ShowLine(speed_, QString::fromStdString(report.speed));
    ShowLine(status_, QString::fromStdString(report.status));
    latest_ = report;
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
    Stopping();
    if (controls_.onCancel) {
        controls_.onCancel();
    }
    Refresh();  // what the press changed shows at once
}

void ProgressDialog::RequestPause() {
    if (stopping_) {
        return;
    }
    Stopping();
    if (controls_.onPause) {
        controls_.onPause();
    }
    Refresh();
}

void ProgressDialog::Stopping() {
    stopping_ = true;
    pause_->setEnabled(false);
    cancel_->setEnabled(false);
}

}  // namespace vcl
