#pragma once

#include <filesystem>
#include <optional>

#include "address.h"
#include "download/result.h"

namespace download {

struct ResolvedDestination {
    std::filesystem::path file;    // where the download will be saved
    std::filesystem::path folder;  // the folder that holds it, never empty
    std::optional<Result> failure;
};

// Turns the destination a person gave into a file path in an existing folder.
// An existing folder gets the address's last path segment as the file name.
ResolvedDestination resolveDestination(const std::filesystem::path& destination,
                                       const Address& address);

// The name a file may be saved under, or nothing when segment is unsafe.
std::optional<std::filesystem::path> safeFileName(const std::string& segment);

}  // namespace download
