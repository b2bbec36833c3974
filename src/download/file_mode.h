#pragma once

#include <sys/stat.h>

namespace download {

// The mode any new file the person makes gets, as their umask decides; a
// download's own file is private (0600) until it is saved and given this.
mode_t newFileMode();

// Gives the file open as fd the owner and group of the file it replaces
// (existing), where the system allows: either may be refused to a person who
// is not root, and the file then keeps theirs, as any file they write would.
// Returns the mode the saved file gets: the replaced one's, but a
// set-user-ID bit only with its owner and a set-group-ID bit only with its
// group, as cp -p does; otherwise the person would hand out a program that
// runs as themselves.
mode_t carryOwnerAndMode(int fd, const struct stat& existing);

// True when others than the owner may write in the folder status describes.
bool othersMayWrite(const struct stat& status);

}  // namespace download
