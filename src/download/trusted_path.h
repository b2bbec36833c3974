#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "failures.h"
#include "unique_fd.h"

namespace download {

// A path opened one component at a time from the root, each component
// checked on the descriptor it was opened as, so that nobody can swap a
// component between the check and its use. Everything after the walk works
// relative to `folder`, never by the path again.
struct TrustedPath {
    UniqueFd folder;             // open for reading: the folder that holds name
    std::string name;            // the last component in folder; empty when the path is a folder
    std::filesystem::path path;  // absolute, links followed: what folder and name stand for
    std::optional<Ending> failure;
};

// Opens path's folders one at a time. In a folder that others may write,
// anyone could put their own folder or link under any name, so:
// - a folder in a folder that others may write is entered only when it is
//   the person's own or root's;
// - a symbolic link is followed only when it is the person's own, root's,
//   or the owner of the folder it stands in, and that folder is writable by
//   nobody else but with the sticky bit, which keeps others from renaming
//   someone else's link there (links in /tmp stay usable, as the kernel's
//   fs.protected_symlinks has it).
// The last component need not exist; a link there is followed by the same
// rule, and what it leads to becomes the last component.
TrustedPath openTrustedPath(const std::filesystem::path& path);

}  // namespace download
