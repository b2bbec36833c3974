#include "vcl/progress_window.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <mutex>

#include "input_guard.h"
#include "launcher_progress.h"
#include "progress_dialog.h"
#include "vcl/forms.h"
#include "vcl/qt_access.h"

namespace vcl {
namespace {

constexpr int kShowWindow = 1;
constexpr std::chrono::milliseconds kSampleInterval(200);

}  // namespace

struct TProgressWindow::State {
    std::mutex mutex;
    bool finished = false;
    QEventLoop* loop = nullptr;       // the loop Run is in, if any
    QPointer<ProgressDialog> dialog;  // the window, once it shows; Run's thread only

    bool Finished() {
        std::lock_guard lock(mutex);
        return finished;
    }
};

TProgressWindow::TProgressWindow(TForm* owner) : state_(std::make_shared<State>()), owner_(owner) {}

TProgressWindow::~TProgressWindow() = default;

void TProgressWindow::Finish() {
    std::lock_guard lock(state_->mutex);
    state_->finished = true;
    if (state_->loop != nullptr) {
        // Queued, so it reaches the loop on its own thread even if it is not
        // running yet; dropped if the loop is gone.
        QEventLoop* loop = state_->loop;
        QMetaObject::invokeMethod(
            loop,
            [loop, state = state_] {
                // A question the window asks meanwhile has lost its point.
                if (state->dialog) {
                    state->dialog->OperationEnded();
                }
                loop->quit();
            },
            Qt::QueuedConnection);
    }
}

void TProgressWindow::Run(std::function<ProgressReport()> sample, std::function<void()> onCancel,
                          std::chrono::milliseconds showAfter) {
    Run(std::move(sample),
        ProgressControls{.onCancel = std::move(onCancel), .onPause = {}, .cancelQuestion = {}},
        showAfter);
}

void TProgressWindow::Run(std::function<ProgressReport()> sample, ProgressControls controls,
                          std::chrono::milliseconds showAfter) {
    QEventLoop loop;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) {
            return;
        }
        state_->loop = &loop;
    }
    struct Forget {
        State& state;
        ~Forget() {
            std::lock_guard lock(state.mutex);
            state.loop = nullptr;
        }
    } forget{*state_};

    // A short operation ends before anything shows; meanwhile the windows
    // repaint, and clicks and keys are dropped rather than acted on.
    InputGuard guard;
    QTimer::singleShot(showAfter, &loop, [&loop] { loop.exit(kShowWindow); });
    if (loop.exec() != kShowWindow || state_->Finished()) {
        return;
    }

    ProgressDialog dialog(owner_ != nullptr ? Widget(owner_) : nullptr, std::move(sample),
                          std::move(controls));
    state_->dialog = &dialog;
    guard.Allow(&dialog);
    LauncherProgress launcher;
    const auto show = [&] { launcher.Show(dialog.Refresh().done); };
    show();
    QTimer sampler;
    sampler.setInterval(kSampleInterval);
    QObject::connect(&sampler, &QTimer::timeout, &dialog, show);
    sampler.start();
    dialog.show();
    shown_ = true;
    if (!state_->Finished()) {
        loop.exec();
    }
}

}  // namespace vcl
