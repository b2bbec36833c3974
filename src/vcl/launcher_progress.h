#pragma once

#include <optional>

namespace vcl {

// The progress docks and task managers draw over the program's icon (KDE
// Plasma, Dash to Dock, Plank), told on the session bus as the
// com.canonical.Unity.LauncherEntry signal they listen for. The icon's
// progress goes when this does.
class LauncherProgress {
  public:
    LauncherProgress() = default;
    ~LauncherProgress();
    LauncherProgress(const LauncherProgress&) = delete;
    LauncherProgress& operator=(const LauncherProgress&) = delete;

    // How much is done, from 0 to 1; nothing when that cannot be known,
    // which shows no progress rather than a wrong one.
    void Show(std::optional<double> done);

  private:
    // What the dock was last told, in hundredths: the bus hears of a change
    // only when the drawing would.
    std::optional<int> told_;
    bool everTold_ = false;
};

}  // namespace vcl
