#include "destination.h"

#include <algorithm>
#include <system_error>

namespace download {

namespace fs = std::filesystem;

namespace {

bool endsWithSeparator(const fs::path& path) {
    const auto& text = path.native();
    return !text.empty() && text.back() == '/';
}

Result folderMissing(const fs::path& folder) {
    return Result::failure(Failure::FolderMissing,
                           "The folder " + folder.string() + " does not exist.");
}

}  // namespace

std::optional<fs::path> safeFileName(const std::string& segment) {
    // Control characters (NUL, newline, escape, ...) make names that cannot be
    // typed and that can garble a terminal listing them.
    const bool hasControl = std::any_of(segment.begin(), segment.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (segment.empty() || segment == "." || segment == ".." || hasControl ||
        segment.find('/') != std::string::npos) {
        return std::nullopt;
    }
    return fs::path(segment);
}

ResolvedDestination resolveDestination(const fs::path& destination, const Address& address) {
    ResolvedDestination resolved;
    if (destination.empty()) {
        resolved.failure = Result::failure(Failure::Other, "No file was named to save to.");
        return resolved;
    }
    std::error_code error;
    if (fs::is_directory(destination, error)) {
        const auto name = safeFileName(address.lastSegment);
        if (!name) {
            resolved.failure = Result::failure(
                Failure::DestinationIsFolder,
                destination.string() +
                    " is a folder, and the address does not end in a file name to save it under.");
            return resolved;
        }
        resolved.file = destination / *name;
        if (fs::is_directory(resolved.file, error)) {
            resolved.failure = Result::failure(Failure::DestinationIsFolder,
                                               resolved.file.string() + " is a folder.");
            return resolved;
        }
    } else if (endsWithSeparator(destination)) {
        resolved.failure = folderMissing(destination);
        return resolved;
    } else {
        resolved.file = destination;
    }

    resolved.folder = resolved.file.parent_path();
    if (resolved.folder.empty()) {
        resolved.folder = ".";
    }
    const auto folderStatus = fs::status(resolved.folder, error);
    if (!fs::exists(folderStatus)) {
        resolved.failure = folderMissing(resolved.folder);
    } else if (!fs::is_directory(folderStatus)) {
        resolved.failure =
            Result::failure(Failure::FolderMissing, resolved.folder.string() + " is not a folder.");
    }
    return resolved;
}

}  // namespace download
