#pragma once

#include <string>

// The person's folders as the desktop knows them, and handing a folder to
// the desktop's file manager.
namespace vcl {

// The person's home folder.
std::string HomeFolder();

// Where the desktop saves downloads (its download folder, usually
// ~/Downloads) when that folder exists; the home folder otherwise.
std::string DownloadFolder();

// Where programs keep what they remember for this person between runs (the
// desktop's state folder: XDG_STATE_HOME, else ~/.local/state), whether or
// not it exists yet.
std::string StateFolder();

// Shows folder in the desktop's file manager; false when nothing could.
bool OpenFolder(const std::string& folder);

}  // namespace vcl
