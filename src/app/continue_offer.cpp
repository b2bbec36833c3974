/*
 * Chooses which stopped download to offer, words the question about it, and names the file that
 * remembers refusals.
 */
#include "continue_offer.h"

#include "destination.h"
#include "download/download.h"

// Relies on the order of found and does no sorting; the result is empty when found is empty or
// each entry was declined.
std::optional<download::StoppedDownload> DownloadToOffer(
    const std::vector<download::StoppedDownload>& found, const DeclinedOffers& declined) {
    for (const download::StoppedDownload& stopped : found) {  // the most recent first
        if (!declined.Contains(stopped.identity)) {
            return stopped;
        }
    }
    return std::nullopt;
}

std::string ContinueQuestion(const download::StoppedDownload& stopped,
                             const std::string& shownAddress, const std::string& folder) {
    const std::string amount =
        download::describeSize(stopped.already) +
        (stopped.total ? " of " + download::describeSize(*stopped.total) : std::string());
    // The verb follows the raw byte count: exactly 1 gives "is", while 0 or 2 gives "are".
    return stopped.name + " was not downloaded to the end: " + amount +
           (stopped.already == 1 ? " is" : " are") + " in " +
           FolderNameOf(JoinDestination(folder, stopped.name)) + ", from " + shownAddress +
           ". Continue downloading it?";
}

std::string DeclinedOffersFile(const std::string& stateFolder) {
    return JoinDestination(stateFolder, "veltrane/declined-offers");
}
