#pragma once

#include <string>

#include "vcl/notifications.h"

// What the desktop is told when a download that showed its progress has
// been saved: "Saved big (1).iso in Downloads", the folder in full below,
// and an action that opens that folder.
vcl::TNotification SavedNotice(const std::string& savedTo);
