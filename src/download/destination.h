#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "address.h"
#include "failures.h"
#include "file_name.h"
#include "unique_fd.h"

namespace download {

struct ResolvedDestination {
    // Where the download is saved, as the person named it. Into a folder, the
    // name is provisional (from the address) until the server has answered.
    std::filesystem::path file;
    std::filesystem::path target;  // the file that is replaced: file with its links followed
    // The existing folder that holds target, opened one component at a time
    // and checked on its descriptor; everything later works relative to it.
    std::shared_ptr<const UniqueFd> folder;
    bool intoFolder = false;  // true: never replace, take the next free name
    // What every name made for the folder is measured against, asked of the
    // folder once.
    std::size_t longestName = kMaxNameBytes;
    std::string shownFolder;  // file's folder as the person named it; "." for none
    std::optional<Ending> failure;

    int folderFd() const { return folder ? folder->get() : -1; }
    // target's name in folder.
    std::string targetName() const { return target.filename().string(); }
    // The file as the person is shown it once saved under name: into a
    // folder, name in the folder they named; otherwise the file they named.
    std::filesystem::path savedAs(const std::string& name) const;
};

// Turns the destination a person gave into a file path in an existing folder.
// An existing folder gets the address's last path segment as the file name.
// The folder is opened by openTrustedPath, which follows links only where it
// trusts them, and
// what stands at the destination must be a regular file or nothing.
ResolvedDestination resolveDestination(const std::filesystem::path& destination,
                                       const Address& address);

// The ending when status describes something other than a regular file (a
// folder, a named pipe, a device, a socket), which a download must never
// replace; shown names it in the message.
std::optional<Ending> refuseNonFile(const struct stat& status, const std::filesystem::path& shown);

// The ending when file (what stands at the destination) belongs to another
// user who may write in folder, the folder that holds it: replaced, it would
// stay theirs, and they could change what was downloaded or put back their
// own. Files of the person, or of the folder's owner, who may change the
// folder's files anyway, are replaced as asked.
std::optional<Ending> refuseForeignFile(const struct stat& file, const struct stat& folder,
                                        const std::filesystem::path& shown);

}  // namespace download
