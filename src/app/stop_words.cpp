/*
 * Words the two ways of stopping a download: the question before a cancel and the report after a
 * pause.
 */
#include "stop_words.h"

#include <filesystem>

#include "download/download.h"

namespace {

// The engine's own file wins over the destination. A path ending in a separator, such as "saves/",
// has no filename and becomes "The file".
std::string NameOf(const download::Result& result, const std::string& destination) {
    const std::filesystem::path file =
        !result.file().empty() ? result.file() : std::filesystem::path(destination);
    const std::string name = file.filename().string();
    return name.empty() ? "The file" : name;
}

}  // namespace

std::string CancelQuestion(std::uint64_t received, const std::string& file,
                           std::chrono::steady_clock::duration downloading) {
    // Both limits must be missed to skip the question: 1 MiB after 3 s gives empty text, but 1 MiB
    // after 10 s or 4 MiB after 1 s is asked about. With nothing received there is no question,
    // however long it took.
    if (received == 0 || (received < kMomentsBytes && downloading < kMomentsTime)) {
        return {};
    }
    const std::string of = file.empty() ? "" : " of " + file;
    return "Cancel the download and throw away the " + download::describeSize(received) + of +
           " that arrived? Pause keeps it instead: pressing the download button again then "
           "continues the download.";
}

PausedWord PausedWordFor(const download::Result& result, const std::string& destination) {
    const std::string name = NameOf(result, destination);
    if (result.keptBytes() == 0) {
        return {true, "The download of " + name +
                          " is stopped, but nothing could be kept: the server did not prove that "
                          "it can send the rest of this same file. Downloading it again starts "
                          "over."};
    }
    return {false, "Paused " + name + ": " + download::describeSize(result.keptBytes()) +
                       " kept. Press the download button to continue."};
}
