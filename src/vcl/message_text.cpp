#include "message_text.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include "elided_text.h"

namespace vcl {

namespace {

// A selection of the shown text would copy the invisible marks and the
// ellipsis with it: the box offers the whole message to copy instead, by
// Ctrl+C and from the text's context menu.
void CopyWholeInstead(QMessageBox& box, QLabel& label, const QString& whole) {
    box.setTextInteractionFlags(box.textInteractionFlags() &
                                ~(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
    auto* copy = new QAction(QStringLiteral("Copy"), &label);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(copy, &QAction::triggered,
                     [whole] { QGuiApplication::clipboard()->setText(whole); });
    label.addAction(copy);
    label.setContextMenuPolicy(Qt::ActionsContextMenu);
}

}  // namespace

void SetMessageText(QMessageBox& box, const QString& whole) {
    box.setText(whole);
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr) {
        return;
    }
    const ShownText shown = WithBreaksAtSeparators(whole, label->fontMetrics());
    if (shown.text == whole) {
        return;
    }
    box.setText(shown.text);
    label->setAccessibleName(whole);
    if (shown.cut) {
        label->setToolTip(whole);
    }
    CopyWholeInstead(box, *label, whole);
}

}  // namespace vcl
