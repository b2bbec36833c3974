#pragma once

#include <functional>

namespace vcl {

// Turns SIGTERM, SIGINT and SIGHUP into a call of `onRequest` on the Qt event
// loop, so that ending the program from outside (a logout, kill, Ctrl+C) takes
// the same road as closing the main window: a transfer under way is cancelled
// and its temporary file removed before the program ends.
void WatchTerminationSignals(std::function<void()> onRequest);

}  // namespace vcl
