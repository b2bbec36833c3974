#pragma once

#include <filesystem>
#include <string>

#include "failures.h"

namespace download {

// How the download ends when the system refused with error (an errno) to
// write, name or make its file, or read it back: folderFd is the folder that
// holds it (-1 for none), whose owner a refusal may name; folder and file are
// as the person named them.
Ending fileRefused(int error, int folderFd, const std::string& folder,
                   const std::filesystem::path& file);

}  // namespace download
