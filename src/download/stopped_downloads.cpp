#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "address.h"
#include "curl_global.h"
#include "destination.h"
#include "download/stopped_download.h"
#include "hidden_files.h"
#include "kept_part.h"
#include "trusted_path.h"

namespace download {

namespace {

namespace fs = std::filesystem;

struct OwnPart {
    KeptRecord record;
    std::time_t changedAt = 0;
};

// The part under name in folder, read as a download would take it up: the
// person's own regular file with one name that nobody else may write, a
// whole record, and not so old that the next download's sweep removes it.
std::optional<OwnPart> readOwnPart(int folderFd, const std::string& name) {
    const UniqueFd part = openOwnFile(folderFd, name, O_RDONLY);
    struct stat status {};
    if (!part || ::fstat(part.get(), &status) != 0 ||
        status.st_mtime < std::time(nullptr) - kKeptPartLifetime.count()) {
        return std::nullopt;
    }
    auto record = readKeptRecord(part.get(), static_cast<std::uint64_t>(status.st_size));
    // A running download holds its part's lock. Taken last and let go with
    // the descriptor, so that a download starting meanwhile finds the part
    // held only for this moment, as when the sweep looks at it.
    if (!record || !lockHiddenFile(part.get())) {
        return std::nullopt;
    }
    return OwnPart{std::move(*record), status.st_mtime};
}

// Whether the part under partName is the one that downloading its record's
// address to folder takes up (false), or to its name typed in folder
// (true): a part is found by a key of the address and the destination as
// the person named it. Nothing when neither leads to it, as for a part
// kept for another spelling of the folder's path.
std::optional<bool> typedNameOf(const fs::path& folder, const std::string& partName,
                                const KeptRecord& record) {
    const ParsedAddress parsed = parseAddress(record.address);
    const std::string shown =
        parsed.failure ? std::string() : redactCredentials(parsed.address.url);
    if (shown != record.address) {
        return std::nullopt;
    }
    for (const bool typed : {false, true}) {
        const fs::path destination = typed ? folder / record.name : folder;
        const ResolvedDestination resolved = resolveDestination(destination, parsed.address);
        if (!resolved.failure && KeptPart(resolved, shown).partName() == partName) {
            return typed;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<StoppedDownload> findStoppedDownloads(const fs::path& folder) {
    std::vector<StoppedDownload> found;
    const TrustedPath opened = openTrustedPath(folder);
    if (opened.failure || !opened.name.empty()) {
        return found;
    }
    ensureCurlInitialised();
    for (const std::string& name : keptPartNamesIn(opened.folder.get())) {
        const auto part = readOwnPart(opened.folder.get(), name);
        const auto typed = part ? typedNameOf(folder, name, part->record) : std::nullopt;
        if (!typed) {
            continue;
        }
        const KeptRecord& record = part->record;
        found.push_back({record.address, record.name, *typed, record.bytesHeld(), record.total,
                         part->changedAt, name + "-" + hiddenKey({keptRecordTail(record)})});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.stoppedAt != b.stoppedAt ? a.stoppedAt > b.stoppedAt : a.identity < b.identity;
    });
    return found;
}

}  // namespace download
