#pragma once

#include <optional>
#include <string>

#include "address.h"
#include "curl_global.h"
#include "destination.h"
#include "download/observer.h"
#include "download/options.h"
#include "download/stop.h"
#include "kept_record.h"
#include "metalink.h"
#include "mirror_recheck.h"
#include "outcome.h"
#include "response_names.h"
#include "save_name.h"
#include "temp_file.h"
#include "transfer.h"

namespace download {

// One download from its address to its saved file: the attempts, the
// waits between them, and following a Metalink document to the file it
// describes.
class DownloadJob {
  public:
    DownloadJob(const Address& address, const ResolvedDestination& destination, Observer& observer,
                const Options& options);

    // Created before connecting, so a folder that refuses files is told at once.
    std::optional<Ending> open() { return openFileFor(address_); }

    Outcome run();

  private:
    // The file the download of address is written into, taking up the
    // part an earlier one kept, where there is one.
    std::optional<Ending> openFileFor(const Address& address);

    void resume(const KeptRecord& kept);

    // Everything an attempt at the file whose first request goes to first works with.
    AttemptContext contextFor(const Address& first, const DescribedFile* described);

    // Tries until the whole body is in the file: nothing then, or how the
    // download ends.
    std::optional<Ending> receive(const AttemptContext& context);

    // Proves the file that is in and saves it. One that fails its checksum
    // has what can be told wrong fetched again, and is proven again. first
    // is the address the first request goes to, which fetching bad pieces
    // again may move to another of the copies described lists.
    Outcome provenOrFetchedAgain(const Address& first, const DescribedFile* described);

    // What a file that failed its checksum fetches again: the pieces a
    // Metalink document's piece hashes find wrong, from the copies that did
    // not send them; else what the mirrors wrote, from the first server.
    // False when nothing can be.
    bool fetchAgain(const DescribedFile* described);

    // Once, where mirrors wrote some of the file: those ranges are fetched
    // again from the first server alone, and the mirrors asked no more.
    bool fetchMirrorsBytesFromFirst();

    // The next attempt fetches ranges (in order and apart) and nothing else.
    void leaveToFetch(const std::vector<ByteRange>& ranges);

    // The proven file saved, with a word on the mirrors whose bytes were
    // fetched again and differed.
    Outcome saved(const Address& first, const DescribedFile* described);

    // How a file that fails its checksum ends: not saved, naming the
    // mirrors that may be to blame.
    Ending notSaved(const Ending& mismatch, const Address& first, const DescribedFile* described);

    // In described_download.cpp: following a Metalink document.
    // An answer that may be a Metalink document names nothing yet: the
    // file it describes will.
    void answered(const ResponseNames& names);

    bool mayBeMetalink(const ResponseNames& names) const;

    // The body that arrived was read as a Metalink document: on to the file
    // it describes. A body that only its address took for one is the file.
    Outcome followDocument();

    // A described file that fails its hash, where piece hashes tell which
    // bytes are wrong: the servers that sent them are asked no more, and
    // only those pieces are fetched again, from the others. False when
    // that cannot be done: no piece hashes, every piece matches, or no
    // server is left to blame or to ask.
    bool fetchBadPiecesElsewhere();

    // Every piece of the file matches described's piece hashes.
    bool everyPieceMatches(const DescribedFile& described) const;

    MetalinkReading readDocument() const;

    // The most preferred copy a download may begin at: one that came over
    // https names only https copies, as a mirror of an https file must be.
    std::optional<Address> firstCopy(DescribedFile& described);

    // Bytes of a version the server proved are in the file, from this
    // download or from the earlier one it continues: what a network that
    // drops must not cost, and what keepWhatArrived can keep.
    bool holdsProvenBytes() const;

    // Keeps what arrived as a part the next download of the same address to
    // the same place continues, when the server proved it can send the rest
    // of this very version; the bytes kept, 0 when nothing could be. A file
    // a Metalink document described is kept under the address of its first
    // copy, which the next download that follows the document asks again.
    std::uint64_t keepWhatArrived();

    // How a download that did not finish ends, as failures.cpp's table
    // tells it: what arrived is kept where ending's row allows it (a failure
    // that only time can mend, a quit or a logout) and the server can
    // continue it.
    Ending ended(const Ending& ending);

    // A stop keeps what arrived when it asks for that (a quit, a logout),
    // and throws it away when the person cancelled.
    Ending stopped();

    const Address& address_;
    const ResolvedDestination& destination_;
    std::string shownAddress_;  // of the file's: without its login, as a kept part records it
    std::optional<TempFile> file_;
    std::optional<SaveName> name_;  // of file_, which it refers to
    Observer& observer_;
    const StopSource& stop_;
    const Options& options_;
    const CurlShare cookies_;  // one in-memory store for every attempt
    ResumeState state_;
    std::optional<ResponseNames> document_;  // the answer held back as a Metalink document
    bool followed_ = false;
    DescribedFile described_;
    Address describedAddress_;
    std::string describedOrigin_;  // the copy describedAddress_ was made from, as listed
    int repairs_ = 0;              // rounds of fetching bad pieces again
    // What the mirrors had sent, once it is fetched again from the first server.
    std::optional<MirrorRecheck> recheck_;
};

}  // namespace download
