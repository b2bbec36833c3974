#include "vcl/login_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "elided_text.h"
#include "vcl/forms.h"
#include "vcl/qt_access.h"

namespace vcl {
namespace {

// The fields' names, which tests and screen readers find them by.
constexpr const char* kUserField = "userName";
constexpr const char* kPasswordField = "password";

QLabel* Question(QDialog& dialog, const QString& whole) {
    auto* label = new QLabel(&dialog);
    label->setObjectName(QStringLiteral("question"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A server's name or realm can be long; it must not widen the dialog
    // past a small screen, and wraps as a message box's text does.
    label->setText(WithBreaksAtSeparators(whole, label->fontMetrics()).text);
    label->setAccessibleName(whole);
    return label;
}

QLineEdit* Field(QDialog& dialog, const char* name) {
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

}  // namespace

std::optional<LoginAnswer> AskForLogin(TForm* owner, const LoginQuestion& question) {
    QDialog dialog(owner != nullptr ? Widget(owner) : nullptr);
    dialog.setObjectName(QStringLiteral("loginDialog"));
    dialog.setWindowTitle(QString::fromStdString(question.caption));
    dialog.setWindowModality(Qt::ApplicationModal);

    QLineEdit* user = Field(dialog, kUserField);
    user->setText(QString::fromStdString(question.user));
    QLineEdit* password = Field(dialog, kPasswordField);
    password->setEchoMode(QLineEdit::Password);
    auto* fields = new QFormLayout;
    fields->addRow(QObject::tr("&User name:"), user);
    fields->addRow(QObject::tr("&Password:"), password);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(!user->text().isEmpty());
    QObject::connect(user, &QLineEdit::textChanged,
                     [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(Question(dialog, QString::fromStdString(question.text)));
    layout->addLayout(fields);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Asked again, the user name stands; the password is what to retype.
    (user->text().isEmpty() ? user : password)->setFocus();

    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return LoginAnswer{user->text().toStdString(), password->text().toStdString()};
}

}  // namespace vcl
