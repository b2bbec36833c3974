#pragma once

#include <QAccessible>
#include <QWidget>

namespace vcl {

// A widget class of our own: Qt knows what its standard widgets are to a
// screen reader, but not what these are. They tell it through the role given
// here; their controls name them by what they show (setAccessibleName).
class DescribedWidget : public QWidget {
  public:
    explicit DescribedWidget(QAccessible::Role role, Qt::WindowFlags flags = {});

    QAccessible::Role AccessibleRole() const { return role_; }

  private:
    QAccessible::Role role_;
};

}  // namespace vcl
