#pragma once

#include <string>

// The path a download is saved to: the Save To folder and the File Name,
// joined with one separator. An empty File Name leaves the folder alone, so
// the download engine can name the file after the address.
std::string JoinDestination(const std::string& saveTo, const std::string& fileName);

// The Save To text with a leading "~" or "~/" read as the home folder, as a
// shell reads it. "~name" and a "~" further in are left alone.
std::string WithHomeExpanded(const std::string& saveTo, const std::string& home);

// The folder holding file as a person names it: its last part
// ("Downloads"), or the whole of it where it has none ("/").
std::string FolderNameOf(const std::string& file);
