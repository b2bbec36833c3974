#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "download/observer.h"
#include "download/options.h"
#include "download/result.h"
#include "download/stopped_download.h"

namespace download {

// Fetches url into destination and returns when the transfer has ended.
// Blocking; run it on a worker thread when a window must stay responsive.
// If destination is an existing folder, the file is saved in it under the
// name the server's answer gives (Content-Disposition, else the address the
// redirects ended at, else the typed address), never replacing a file there.
// A download that fails after its retries, is stopped by an observer that
// asks to keep what arrived, or dies with its process keeps what it
// received when the server can continue it, and the next call with the same
// address and destination continues from there. Never throws.
Result downloadToFile(std::string_view url, const std::filesystem::path& destination,
                      Observer& observer, const Options& options = {});

// The file downloadToFile would save url in: destination itself, or, when
// destination is an existing folder, a file in it named after the address
// (until the server's answer names it otherwise).
// Empty when the download would be refused before it starts.
std::filesystem::path destinationFile(std::string_view url,
                                      const std::filesystem::path& destination);

// "1.5 MiB": a size as messages and the progress window show it, counted in
// 1024s and named so, the same in every locale.
std::string describeSize(std::uint64_t bytes);

// The address with any user:password@ removed, for messages and logs.
std::string redactCredentials(std::string_view url);

// text with the user:password@ of every address inside it removed. Every
// failure message has been through this already.
std::string withoutCredentials(std::string_view text);

}  // namespace download
