#include "vcl/background_work.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <thread>

#include "vcl/forms.h"
#include "vcl/qt_access.h"

namespace vcl {

// Lives on the main thread: it sees the form's first paint, and the work's
// ending reaches the handler through its event queue, so that nothing is
// handed to a handler once it is gone.
class FirstPaintWatch : public QObject {
  public:
    explicit FirstPaintWatch(std::function<void()> onFirstPaint)
        : onFirstPaint_(std::move(onFirstPaint)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && onFirstPaint_) {
            watched->removeEventFilter(this);
            // Queued: the paint reaches the screen first, and the work
            // starts only after it.
            QMetaObject::invokeMethod(this, std::exchange(onFirstPaint_, {}), Qt::QueuedConnection);
        }
        return false;
    }

  private:
    std::function<void()> onFirstPaint_;
};

struct TBackgroundWork::State {
    std::unique_ptr<FirstPaintWatch> watch;
    std::thread worker;
};

TBackgroundWork::TBackgroundWork(TForm* Owner)
    : TComponent(Owner), state_(std::make_unique<State>()) {}

// The worker hands its ending to the watch, so it is joined before the
// watch goes, which drops an ending still queued.
TBackgroundWork::~TBackgroundWork() {
    if (state_->worker.joinable()) {
        state_->worker.join();
    }
    state_->watch.reset();
}

void TBackgroundWork::Start(std::function<void()> work, std::function<void()> done) {
    if (state_->watch) {
        return;
    }
    // The worker has nothing left to do but return: joined at once, so an
    // ended thread keeps no stack while the program runs on.
    auto finish = [this, done = std::move(done)] {
        state_->worker.join();
        done();
        finished_ = true;
    };
    auto begin = [this, work = std::move(work), finish = std::move(finish)] {
        FirstPaintWatch* watch = state_->watch.get();
        state_->worker = std::thread([watch, work, finish] {
            work();
            QMetaObject::invokeMethod(watch, finish, Qt::QueuedConnection);
        });
    };
    state_->watch = std::make_unique<FirstPaintWatch>(std::move(begin));
    QWidget* window = Widget(dynamic_cast<TForm*>(Owner()));
    window->installEventFilter(state_->watch.get());
}

}  // namespace vcl
