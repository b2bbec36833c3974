#include "mistakes.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

const char* const kFileNameGoesElsewhere =
    "Save To names the folder to save in; the file's name goes in File Name.";

// What the person can change for a refusal of this kind; empty when the
// fields cannot mend it.
std::string WhatToChange(download::Failure kind) {
    using download::Failure;
    switch (kind) {
        case Failure::BadAddress:
        case Failure::UnsupportedProtocol:
            return "Correct the address in Download URL.";
        case Failure::FolderMissing:
            return "Type an existing folder in Save To, and the file's name in File Name.";
        case Failure::NotAllowedToWrite:
            return "Type a folder of yours in Save To.";
        case Failure::DestinationIsFolder:
        case Failure::NotAFile:
        case Failure::NameTooLong:
            return "Type another name in File Name.";
        default:
            return {};
    }
}

}  // namespace

std::optional<std::string> InputMistake(const std::string& url, const std::string& folder) {
    if (url.empty()) {
        return "No address was typed.\n\nType or paste the address of the file in Download URL.";
    }
    if (folder.empty()) {
        return std::string("No folder was given in Save To.\n\n") + kFileNameGoesElsewhere +
               " Type the folder there.";
    }
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return std::nullopt;  // the download tells what else stands in the way
        }
        return "The folder " + folder + " does not exist.\n\n" + kFileNameGoesElsewhere +
               " Type an existing folder there.";
    }
    if (!S_ISDIR(status.st_mode)) {
        return folder + " is not a folder.\n\n" + kFileNameGoesElsewhere;
    }
    return std::nullopt;
}

std::string RefusalMessage(const download::Result& result, const std::string& note) {
    std::string text = result.message();
    for (const std::string& part : {note, WhatToChange(result.kind())}) {
        if (!part.empty()) {
            text += "\n\n" + part;
        }
    }
    return text;
}
