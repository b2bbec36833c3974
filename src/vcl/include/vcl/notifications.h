#pragma once

#include <functional>
#include <string>

namespace vcl {

// A message in the desktop's notification area, for news the person may
// have turned away from the window to wait for.
struct TNotification {
    std::string Title;
    std::string AlertBody;
    // What the person can do from the notification, such as opening a
    // folder; none when the label is empty.
    std::string ActionLabel;
    std::function<void()> OnAction;
};

// Hands the notification to the desktop's notification service (the
// freedesktop Notifications interface on the session bus) and returns at
// once. Nothing shows where no such service runs.
void PresentNotification(TNotification notification);

}  // namespace vcl
