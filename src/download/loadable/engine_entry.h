#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "download/download.h"

namespace download {

// What the loadable engine hands the program that loads it: the functions
// of download.h that need libcurl. Both are built together; the build's
// own stamp guards against a module left from another build.
struct EngineEntry {
    const char* build;
    std::size_t size;
    Result (*downloadToFile)(std::string_view, const std::filesystem::path&, Observer&,
                             const Options&);
    std::filesystem::path (*destinationFile)(std::string_view, const std::filesystem::path&);
    std::string (*redactCredentials)(std::string_view);
    std::string (*withoutCredentials)(std::string_view);
    std::vector<StoppedDownload> (*findStoppedDownloads)(const std::filesystem::path&);
};

// The one function the module exports, by this name.
inline constexpr const char* kEngineEntryName = "veltrane_download_engine";
using EngineEntryFunction = const EngineEntry* (*)();

}  // namespace download
