#pragma once

#include <filesystem>
#include <optional>

#include "download/result.h"

namespace download {

struct TrustedPath {
    std::filesystem::path path;  // absolute, no symbolic links, no "." or ".."
    std::optional<Result> failure;
};

// path with every symbolic link along it followed, as long as the link belongs
// to the person running the program, to the system (root), or to the owner of
// the folder that holds it; that is the rule the kernel applies in shared
// sticky folders with fs.protected_symlinks. A link planted by anyone else
// could send the file wherever its owner chose, so it fails the whole path.
// Components that do not exist yet are kept as they are.
TrustedPath followTrustedLinks(const std::filesystem::path& path);

}  // namespace download
