#pragma once

#include <string>

// The path a download is saved to: the Save To folder and the File Name,
// joined with one separator. An empty File Name leaves the folder alone, so
// the download engine can name the file after the address.
std::string JoinDestination(const std::string& saveTo, const std::string& fileName);
