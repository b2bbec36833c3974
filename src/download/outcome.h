#pragma once

#include <filesystem>
#include <variant>

#include "download/result.h"
#include "failures.h"

namespace download {

// A download whose file got its name, and what the person should still
// hear of it.
struct Saved {
    std::filesystem::path to;
    // The system's errno where the folder's flush failed after the rename:
    // the file is saved, but its name may not survive a power loss. 0: none.
    int nameUnconfirmed = 0;
    // Mirrors whose bytes failed the file's checksum and were fetched again
    // from the first server.
    MirrorsBlamed refetched{};
    // Its Metalink document gives only checksums that cannot prove a file.
    bool unprovenHashes = false;
};

// How a download, or a step of it that may end it, comes out inside the
// engine.
using Outcome = std::variant<Saved, Ending>;

// What the program is told: the one place where an outcome becomes words.
Result resultOf(const Outcome& outcome);

}  // namespace download
