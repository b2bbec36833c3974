/*
 * Turns bad input and refused downloads into a message plus the field to correct. InputMistake
 * checks the typed values before a download, while RefusalMistake starts from the engine's result
 * and adds advice chosen by failure kind. FolderAdvice is consulted first for that choice, and the
 * message for a failed transfer uses the same wording.
 */
#include "mistakes.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace {

const char* const kFileNameGoesElsewhere =
    "Save To names the folder to save in; the file's name goes in File Name.";

// What the person can change for a refusal of this kind, and where; no
// text when the fields cannot mend it.
Mistake WhatToChange(download::Failure kind) {
    using download::Failure;
    // Folder failures are settled here, so the switch below needs no cases for them; a kind newly
    // given advice in FolderAdvice gets the Save To field without a change here.
    if (std::string advice = FolderAdvice(kind); !advice.empty()) {
        return {std::move(advice), Field::Folder};
    }
    switch (kind) {
        case Failure::BadAddress:
        case Failure::UnsupportedProtocol:
            return {"Correct the address in Download URL.", Field::Address};
        case Failure::FolderMissing:
            return {"Type an existing folder in Save To, and the file's name in File Name.",
                    Field::Folder};
        case Failure::DestinationIsFolder:
        case Failure::NotAFile:
        case Failure::NameTooLong:
            return {"Type another name in File Name.", Field::FileName};
        case Failure::HostNotFound:
        case Failure::ConnectionFailed:
        case Failure::PlainHttpAnswer:
            return {"", Field::Address};  // most likely a typing mistake; the note says more
        // No advice and Field::None, so the message carries only the result and the note.
        default:
            return {};
    }
}

}  // namespace

std::string FolderAdvice(download::Failure kind) {
    using download::Failure;
    switch (kind) {
        case Failure::ReadOnlyDisk:
            return "Type a folder on another disk in Save To.";
        case Failure::DiskFull:
            return "Make room on that disk, or type a folder on another disk in Save To.";
        case Failure::NotAllowedToWrite:
            return "Type a folder of yours in Save To.";
        default:
            return {};
    }
}

std::optional<Mistake> InputMistake(const std::string& url, const std::string& folder) {
    if (url.empty()) {
        return Mistake{
            "No address was typed.\n\nType or paste the address of the file in Download URL.",
            Field::Address};
    }
    if (folder.empty()) {
        return Mistake{std::string("No folder was given in Save To.\n\n") + kFileNameGoesElsewhere +
                           " Type the folder there.",
                       Field::Folder};
    }
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        // errno still holds the reason from stat. ENOENT means a part of the path is missing and
        // ENOTDIR that a part is not a folder, as in "/a/file.txt/b"; another error, such as
        // EACCES, does not prove the folder missing.
        if (errno != ENOENT && errno != ENOTDIR) {
            return std::nullopt;  // the download tells what else stands in the way
        }
        return Mistake{"The folder " + folder + " does not exist.\n\n" + kFileNameGoesElsewhere +
                           " Type an existing folder there.",
                       Field::Folder};
    }
    // stat follows symbolic links, so a link to a folder passes.
    if (!S_ISDIR(status.st_mode)) {
        return Mistake{folder + " is not a folder.\n\n" + kFileNameGoesElsewhere, Field::Folder};
    }
    return std::nullopt;
}

Mistake RefusalMistake(const download::Result& result, const std::string& note) {
    Mistake mistake = WhatToChange(result.kind());
    std::string text = result.message();
    for (const std::string& part : {note, mistake.text}) {
        if (!part.empty()) {
            text += "\n\n" + part;
        }
    }
    // Only the text is replaced; the field chosen by WhatToChange stays.
    mistake.text = text;
    return mistake;
}
