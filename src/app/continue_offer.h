#pragma once

#include <optional>
#include <string>
#include <vector>

#include "declined_offers.h"
#include "download/stopped_download.h"

// Which stopped download the program offers to continue when it starts:
// the most recent one the person has not declined. One question at most,
// about the download the person most likely has in mind; an older one is
// offered at a later start, each at most once.
std::optional<download::StoppedDownload> DownloadToOffer(
    const std::vector<download::StoppedDownload>& found, const DeclinedOffers& declined);

// The question that offers it: which file, how much of it is in the
// folder, and from where (shownAddress, free of credentials).
std::string ContinueQuestion(const download::StoppedDownload& stopped,
                             const std::string& shownAddress, const std::string& folder);

// Where the declined offers are remembered, in the person's state folder.
std::string DeclinedOffersFile(const std::string& stateFolder);
