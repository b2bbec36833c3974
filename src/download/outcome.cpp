/*
 * Turns how a download came out into the Result the program gets. An Ending is passed to its own
 * resultOf overload, while a Saved becomes a success, with a note added only if something remains
 * to be told.
 */
#include "outcome.h"

#include <cstring>
#include <string>

namespace download {

namespace {

// What a saved file's note says, each part where it applies, in this order.
std::string noteOn(const Saved& saved) {
    std::string note;
    // The space goes before every part but the first, so a lone part has none around it.
    const auto add = [&](const std::string& part) { note += (note.empty() ? "" : " ") + part; };
    if (!saved.refetched.hosts.empty()) {
        add("The " + mirrorsListed(saved.refetched.hosts) +
            " sent bytes that did not match the file's checksum; they were fetched again from " +
            saved.refetched.differingFrom + ".");
    }
    if (saved.unprovenHashes) {
        add("Its Metalink document gives only checksums that cannot prove a file (such as MD5 "
            "or SHA-1), so it was saved without proof that it is the file described.");
    }
    // Uses the errno kept in saved, as the global one may have changed since the flush.
    if (saved.nameUnconfirmed != 0) {
        add(saved.to.string() + " was saved, but the disk did not confirm its name (" +
            std::strerror(saved.nameUnconfirmed) + "), so the file may not survive a power loss.");
    }
    return note;
}

}  // namespace

Result resultOf(const Outcome& outcome) {
    if (const auto* ending = std::get_if<Ending>(&outcome)) {
        return resultOf(*ending);
    }
    const auto& saved = std::get<Saved>(outcome);
    Result result = Result::success(saved.to);
    // An empty note leaves the success without one.
    if (std::string note = noteOn(saved); !note.empty()) {
        result = std::move(result).withNote(std::move(note));
    }
    return result;
}

}  // namespace download
