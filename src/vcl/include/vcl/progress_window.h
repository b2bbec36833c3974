#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vcl {

class TForm;

// What the progress window shows, sampled a few times a second.
struct ProgressReport {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;  // unknown -> busy bar
    double bytesPerSecond = 0;
    std::string status;    // e.g. "Receiving...", "Connection lost; trying again in 4 s (2 of 5)"
    std::string fileName;  // when not empty, replaces the name the window was opened with
    // How long nothing has arrived from the server; zero while bytes flow.
    std::chrono::seconds quietFor{0};
};

// What the progress window's buttons do.
struct ProgressControls {
    // Throws away what arrived; from Cancel, Escape or the close box.
    std::function<void()> onCancel;
    // Stops and keeps what arrived, for a later run to continue; no Pause
    // button when empty.
    std::function<void()> onPause;
    // The question a cancel asks first (answered Yes to go ahead, No by
    // default), given what the window shows now; none when it returns empty.
    std::function<std::string(const ProgressReport&)> cancelQuestion;
};

// The modal wait of a long operation running on another thread: the windows
// keep repainting, and after a short while a progress window with a Cancel
// button appears.
class TProgressWindow {
  public:
    // address: as it may be shown, without password.
    TProgressWindow(TForm* owner, std::string fileName, std::string address);
    ~TProgressWindow();
    TProgressWindow(const TProgressWindow&) = delete;
    TProgressWindow& operator=(const TProgressWindow&) = delete;

    // Runs a local event loop until Finish(). For the first `showAfter` it only
    // repaints (user input is held back), then the modal progress window
    // appears. sample() is called about five times a second on this thread;
    // of the controls, onCancel or onPause at most once, and only one of them.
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
    std::string fileName_;
    std::string address_;
    bool shown_ = false;
};

}  // namespace vcl
