#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "vcl/progress_report.h"

namespace vcl {

class TForm;

// The modal wait of a long operation running on another thread: the windows
// keep repainting, and after a short while a progress window with a Cancel
// button appears.
class TProgressWindow {
  public:
    explicit TProgressWindow(TForm* owner);
    ~TProgressWindow();
    TProgressWindow(const TProgressWindow&) = delete;
    TProgressWindow& operator=(const TProgressWindow&) = delete;

    // Runs a local event loop until Finish(). For the first `showAfter` it only
    // repaints (user input is held back), then the modal progress window
    // appears. sample() is called about five times a second on this thread,
    // and at once after a button acted; of the controls, onCancel or onPause
    // at most once, and only one of them.
    void Run(std::function<ProgressReport()> sample, ProgressControls controls,
             std::chrono::milliseconds showAfter = std::chrono::milliseconds(500));
    // The same with a Cancel alone, which asks nothing.
    void Run(std::function<ProgressReport()> sample, std::function<void()> onCancel,
             std::chrono::milliseconds showAfter = std::chrono::milliseconds(500));

    // Thread-safe: the operation has ended; Run returns promptly (at once if
    // it has not started yet).
    void Finish();

    // Whether the progress window appeared: the operation took long enough
    // that the person may have turned to something else meanwhile.
    bool Shown() const { return shown_; }

  private:
    struct State;
    std::shared_ptr<State> state_;
    TForm* owner_;
    bool shown_ = false;
};

}  // namespace vcl
