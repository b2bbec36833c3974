#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vcl {

// What the progress window shows, sampled a few times a second: its texts
// as the program words them, and how far the operation is.
struct ProgressReport {
    std::optional<double> done;  // 0 to 1; none while that cannot be known: a busy bar
    std::string title;           // the window's title, what a taskbar shows of it
    std::string name;            // the first line, in bold: what the operation makes
    std::string origin;          // the second: where it comes from
    std::string amount;
    std::string speed;
    std::string status;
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

}  // namespace vcl
