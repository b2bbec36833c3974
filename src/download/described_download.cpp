// Following a Metalink document to the file it describes, and fetching
// again the pieces of that file that fail their hashes.
#include <algorithm>

#include "download_job.h"
#include "file_digest.h"
#include "mirrors.h"
#include "piece_blame.h"

namespace download {

namespace {

// How many times the bad pieces of one file are fetched again from others.
constexpr int kMostRepairs = 3;

}  // namespace

// An answer that may be a Metalink document names nothing yet: the
// file it describes will. Once it is followed, the document's answer stays
// what decides which copies may be asked.
void DownloadJob::answered(const ResponseNames& names) {
    if (!followed_) {
        if (mayBeMetalink(names)) {
            document_ = names;
            return;
        }
        document_.reset();
    }
    name_->answered(names);
}

bool DownloadJob::mayBeMetalink(const ResponseNames& names) const {
    if (isMetalinkMediaType(names.contentType)) {
        return true;
    }
    const bool small = !state_.total || *state_.total <= kMaxMetalinkBytes;
    return small &&
           (hasMetalinkSuffix(address_.lastSegment) || hasMetalinkSuffix(names.finalSegment));
}

// The body that arrived was read as a Metalink document: on to the file
// it describes. A body that only its address took for one is the file.
Outcome DownloadJob::followDocument() {
    MetalinkReading reading = readDocument();
    if (reading.stopped) {
        return stopped();
    }
    if (!reading.file && !isMetalinkMediaType(document_->contentType)) {
        name_->answered(*document_);
        return provenOrFetchedAgain(address_, nullptr);
    }
    std::optional<Address> first = reading.file ? firstCopy(*reading.file) : std::nullopt;
    if (!first) {
        const std::string problem =
            reading.file ? "lists no address the file may be fetched from" : reading.problem;
        return interrupted(Interruption::DescriptionUnusable,
                           {.where = hostOf(document_->finalAddress.c_str()), .detail = problem});
    }
    described_ = std::move(*reading.file);
    described_.nearestCopy = document_->server;
    describedAddress_ = std::move(*first);
    // A file of its own, which a part kept from an earlier download of
    // this copy continues; the document's own is dropped.
    if (auto failed = openFileFor(describedAddress_)) {
        return *failed;
    }
    followed_ = true;
    name_->answered({described_.name, describedAddress_.lastSegment, {}, {}});
    if (auto end = receive(contextFor(describedAddress_, &described_))) {
        return *end;
    }
    return provenOrFetchedAgain(describedAddress_, &described_);
}

// A described file that fails its hash, where piece hashes tell which
// bytes are wrong: the servers that sent them are asked no more, and
// only those pieces are fetched again, from the others. False when
// that cannot be done: no piece hashes, every piece matches, or no
// server is left to blame or to ask.
bool DownloadJob::fetchBadPiecesElsewhere() {
    if (!described_.pieces || !state_.total || ++repairs_ > kMostRepairs) {
        return false;
    }
    const auto bad = badPieces(*file_, *described_.pieces, *state_.total);
    if (!bad || bad->empty()) {
        return false;
    }
    Blame blame = blameForBadPieces(*bad, state_.carried, described_.pieces->length, *state_.total,
                                    describedOrigin_);
    if (blame.servers.empty()) {
        return false;
    }
    // Where the senders of the bad pieces are suspected alike, the first
    // copy alone fetches those pieces again; a piece it spoils then is
    // its own.
    described_.alone = !blame.sure && !described_.alone;
    std::vector<std::string> blamed =
        described_.alone ? std::vector<std::string>{} : std::move(blame.servers);
    described_.distrusted.insert(described_.distrusted.end(), blamed.begin(), blamed.end());
    std::erase_if(described_.copies, [&](const Duplicate& copy) {
        return std::find(blamed.begin(), blamed.end(), copy.address) != blamed.end();
    });
    if (std::find(blamed.begin(), blamed.end(), describedOrigin_) != blamed.end()) {
        // The next copy begins; its validator is its own.
        auto next = firstCopy(described_);
        if (!next) {
            return false;
        }
        describedAddress_ = std::move(*next);
        state_.validator.clear();
    }
    leaveToFetch(*bad);
    return true;
}

bool DownloadJob::everyPieceMatches(const DescribedFile& described) const {
    const auto bad =
        state_.total ? badPieces(*file_, *described.pieces, *state_.total) : std::nullopt;
    return bad && bad->empty();
}

MetalinkReading DownloadJob::readDocument() const {
    if (state_.received > kMaxMetalinkBytes) {
        return {std::nullopt, "is too large to be read"};
    }
    std::string document(state_.received, '\0');
    if (file_->readAt(0, document.data(), document.size()) != static_cast<long>(document.size())) {
        return {std::nullopt, "could not be read back"};
    }
    return readMetalink(document, [this] { return stop_.stopRequested(); });
}

// The most preferred copy a download may begin at: one that came over
// https names only https copies, as a mirror of an https file must be.
std::optional<Address> DownloadJob::firstCopy(DescribedFile& described) {
    const bool httpsOnly = isHttpsAddress(document_->finalAddress);
    std::erase_if(described.copies, [&](const Duplicate& copy) {
        return httpsOnly && !isHttpsAddress(copy.address);
    });
    for (const Duplicate& copy : described.copies) {
        ParsedAddress parsed = parseAddress(copy.address);
        if (!parsed.failure) {
            describedOrigin_ = copy.address;
            return std::move(parsed.address);
        }
    }
    return std::nullopt;
}

}  // namespace download
