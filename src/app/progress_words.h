#pragma once

#include <string>

#include "transfer_monitor.h"
#include "vcl/progress_report.h"

// Every word of the progress window, for a download of `address` (as it may
// be shown, without password) that has told `sample` so far. Sizes and
// speeds are written as every message writes them (download::describeSize),
// the same in every locale.
vcl::ProgressReport ProgressWords(const TransferSample& sample, const std::string& address);

// The file's name as the window names it: the last part of what the engine
// told, empty before it did.
std::string ShownFileName(const TransferSample& sample);

// "Receiving...", "Connection lost; trying again in 4 s (2 of 5)".
std::string StatusLine(const TransferSample& sample);

// The speed and the time left ("1.0 MiB/s, about 3 s left"), or how long the
// server has been silent; empty before anything can be said.
std::string SpeedLine(const TransferSample& sample);
