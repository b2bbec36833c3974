#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace download {

// A download that stopped before its end (a failure after its retries, a
// quit, a crash, a power loss) and kept what arrived in a folder, where
// downloading address to the same place again continues it.
struct StoppedDownload {
    std::string address;  // as it was downloaded, without credentials
    std::string name;     // the file it is meant to become
    // The person typed name as the file name: continuing it needs the same
    // name typed again. Otherwise the download went into the folder and
    // continues with the folder alone.
    bool nameTyped = false;
    std::uint64_t already = 0;  // the bytes on the disk
    std::optional<std::uint64_t> total;
    std::time_t stoppedAt = 0;  // when its part last changed
    // Stands for this part as it is now (its name and its record): a part
    // that changes, or a new one, has another.
    std::string identity;

    bool operator==(const StoppedDownload&) const = default;
};

// The stopped downloads in folder that downloading again would continue,
// the most recent first: only parts that are the person's own regular file
// with one name, that nobody else may write, that no running download
// holds, young enough not to be swept, whose record is whole, and that the
// same address downloaded to folder (or to the name typed in it) would take
// up. Never changes anything in the folder. Nothing when folder cannot be
// opened as a trusted path (see openTrustedPath).
std::vector<StoppedDownload> findStoppedDownloads(const std::filesystem::path& folder);

}  // namespace download
