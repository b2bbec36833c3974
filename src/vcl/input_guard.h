#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace vcl {

// While it lives, clicks, keys and wheel turns meant for any window but
// `allowed` are dropped. A long operation's windows keep repainting, but a
// click made meanwhile must not act later: held back and delivered after the
// operation, a double-click on a button would start it all over again.
class InputGuard : public QObject {
  public:
    InputGuard();
    ~InputGuard() override;
    InputGuard(const InputGuard&) = delete;
    InputGuard& operator=(const InputGuard&) = delete;

    // The one window that still takes input (the progress window), or none.
    // A modal window opened meanwhile, such as a question, takes input too.
    void Allow(QWidget* allowed) { allowed_ = allowed; }

  protected:
    bool eventFilter(QObject* target, QEvent* event) override;

  private:
    bool IsAllowed(QObject* target) const;

    QPointer<QWidget> allowed_;
};

}  // namespace vcl
