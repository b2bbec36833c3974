#pragma once

#include <string>

#include "download/result.h"

// The sentence shown to the person when a download fails: what went wrong,
// where it was going, and that nothing at the destination was changed.
// `address` must already be free of credentials.
std::string FailureMessage(const download::Result& result, const std::string& address,
                           const std::string& destination);
