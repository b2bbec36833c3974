#pragma once

#include <string>

#include "download/result.h"

// The sentence shown to the person when a download fails after it began:
// what went wrong, what to do about a folder that refused the file, where it
// was going, and that nothing at the destination was changed. `address` must
// already be free of credentials; `note`, when not empty, follows what went
// wrong (what address was tried, say).
std::string FailureMessage(const download::Result& result, const std::string& address,
                           const std::string& destination, const std::string& note = {});
