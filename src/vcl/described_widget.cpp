#include "described_widget.h"

#include <QAccessibleWidget>

namespace vcl {
namespace {

// Asked by Qt for every object a screen reader reaches, before Qt's own
// factories; answers only for our own widgets.
QAccessibleInterface* Describe(const QString&, QObject* object) {
    auto* widget = dynamic_cast<DescribedWidget*>(object);
    return widget == nullptr ? nullptr : new QAccessibleWidget(widget, widget->AccessibleRole());
}

}  // namespace

DescribedWidget::DescribedWidget(QAccessible::Role role, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), role_(role) {
    static const bool installed = [] {
        QAccessible::installFactory(Describe);
        return true;
    }();
    (void)installed;
}

}  // namespace vcl
