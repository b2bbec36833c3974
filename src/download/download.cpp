#include "download/download.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>

#include "address.h"
#include "curl_global.h"
#include "destination.h"
#include "failures.h"
#include "file_digest.h"
#include "header_values.h"
#include "metalink.h"
#include "piece_blame.h"
#include "save_name.h"
#include "temp_file.h"
#include "text.h"
#include "transfer.h"

namespace download {

namespace {

// A retry wait is sliced so that a cancel is noticed within this time.
constexpr std::chrono::milliseconds kWaitSlice{20};

// False when the observer asked to stop before the wait was over.
bool waitUnlessStopped(const Observer& observer, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!observer.stopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kWaitSlice, until - now));
    }
    return false;
}

// The longest wait between two attempts, whatever the settings ask for.
constexpr std::chrono::milliseconds kLongestBackOff = std::chrono::hours(1);

std::chrono::milliseconds retryWait(const AttemptOutcome& outcome, int retry,
                                    const Options& options) {
    if (outcome.retryAfter) {
        return *outcome.retryAfter;  // already capped
    }
    return backOffWait(options.firstRetryWait, retry, kLongestBackOff);
}

CurlShare newCookieStore() {
    CurlShare cookies(curl_share_init());
    if (cookies) {
        curl_share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    return cookies;
}

// How many times the bad pieces of one file are fetched again from others.
constexpr int kMostRepairs = 3;

// One download from its address to its saved file: the attempts, the
// waits between them, and following a Metalink document to the file it
// describes.
class Download {
  public:
    Download(const Address& address, const ResolvedDestination& destination, Observer& observer,
             const Options& options)
        : address_(address), destination_(destination), observer_(observer), options_(options) {}

    // Created before connecting, so a folder that refuses files is told at once.
    std::optional<Result> open() { return openFileFor(address_); }

    Result run() {
        const AttemptContext context{address_,
                                     *file_,
                                     state_,
                                     observer_,
                                     options_,
                                     cookies_.get(),
                                     [this](const ResponseNames& names) { answered(names); }};
        if (auto end = receive(context)) {
            return *end;
        }
        return document_ ? followDocument() : finished();
    }

  private:
    // The file the download of address is written into, taking up the
    // part an earlier one kept, where there is one.
    std::optional<Result> openFileFor(const Address& address) {
        shownAddress_ = redactCredentials(address.url);
        TempFile::Created created = TempFile::create(
            destination_, shownAddress_, {options_.checkpointEvery, options_.checkpointEveryBytes});
        if (created.failure) {
            return created.failure;
        }
        name_.reset();
        file_.reset();
        file_.emplace(std::move(*created.file));
        name_.emplace(destination_, address, observer_, *file_);
        state_ = ResumeState{};
        if (created.resumed) {
            resume(*created.resumed);
        }
        return std::nullopt;
    }

    void resume(const KeptRecord& kept) {
        state_.received = kept.received;
        state_.validator = kept.validator;
        state_.total = kept.total;
        state_.written = kept.written;
        for (const auto& digest : kept.digests) {
            state_.digest.expect(digest);
        }
        name_->resume(kept.name);
        std::uint64_t already = state_.received;
        for (const ByteRange& range : state_.written) {
            already += range.end - range.begin;
        }
        observer_.continuing(already, state_.total);
    }

    // Tries until the whole body is in the file: nothing then, or how the
    // download ends.
    std::optional<Result> receive(const AttemptContext& context) {
        for (int retry = 0;; ++retry) {
            if (observer_.stopRequested()) {
                return stopped();
            }
            observer_.phase(Phase::Connecting, nullptr);
            AttemptOutcome outcome = runAttempt(context);
            if (!outcome.failure) {
                return std::nullopt;
            }
            if (outcome.failure->result.kind() == Failure::Cancelled) {
                return stopped();
            }
            if (!outcome.failure->retried() || retry >= options_.maxRetries) {
                return ended(*outcome.failure);
            }
            const RetryNotice notice{retry + 1, options_.maxRetries, outcome.failure->retryPhrase(),
                                     retryWait(outcome, retry, options_)};
            observer_.phase(Phase::Retrying, &notice);
            if (!waitUnlessStopped(observer_, notice.wait)) {
                return stopped();
            }
        }
    }

    // An answer that may be a Metalink document names nothing yet: the
    // file it describes will.
    void answered(const ResponseNames& names) {
        if (!followed_ && mayBeMetalink(names)) {
            document_ = names;
            return;
        }
        document_.reset();
        name_->answered(names);
    }

    bool mayBeMetalink(const ResponseNames& names) const {
        if (isMetalinkMediaType(names.contentType)) {
            return true;
        }
        const bool small = !state_.total || *state_.total <= kMaxMetalinkBytes;
        return small &&
               (hasMetalinkSuffix(address_.lastSegment) || hasMetalinkSuffix(names.finalSegment));
    }

    // The body that arrived was read as a Metalink document: on to the file
    // it describes. A body that only its address took for one is the file.
    Result followDocument() {
        MetalinkReading reading = readDocument();
        if (!reading.file && !isMetalinkMediaType(document_->contentType)) {
            name_->answered(*document_);
            return finished();
        }
        std::optional<Address> first = reading.file ? firstCopy(*reading.file) : std::nullopt;
        if (!first) {
            const std::string problem =
                reading.file ? "lists no address the file may be fetched from" : reading.problem;
            return interrupted(Interruption::DescriptionUnusable,
                               {hostOf(document_->finalAddress.c_str()), problem})
                .result;
        }
        described_ = std::move(*reading.file);
        describedAddress_ = std::move(*first);
        // A file of its own, which a part kept from an earlier download of
        // this copy continues; the document's own is dropped.
        if (auto failed = openFileFor(describedAddress_)) {
            return *failed;
        }
        followed_ = true;
        name_->answered({described_.name, describedAddress_.lastSegment, {}, {}});
        for (;;) {
            const AttemptContext context{describedAddress_,
                                         *file_,
                                         state_,
                                         observer_,
                                         options_,
                                         cookies_.get(),
                                         [this](const ResponseNames& names) { answered(names); },
                                         &described_};
            if (auto end = receive(context)) {
                return *end;
            }
            const auto mismatch = state_.digest.verify(*file_);
            if (!mismatch) {
                return name_->save();
            }
            if (!fetchBadPiecesElsewhere()) {
                return withMirrorsNamed(*mismatch, state_.mirrors).withFile(name_->shown());
            }
        }
    }

    // A described file that fails its hash, where piece hashes tell which
    // bytes are wrong: the servers that sent them are asked no more, and
    // only those pieces are fetched again, from the others. False when
    // that cannot be done: no piece hashes, every piece matches, or no
    // server is left to blame or to ask.
    bool fetchBadPiecesElsewhere() {
        if (!described_.pieces || !state_.total || ++repairs_ > kMostRepairs) {
            return false;
        }
        const auto bad = badPieces(*file_, *described_.pieces, *state_.total);
        if (!bad || bad->empty()) {
            return false;
        }
        Blame blame = blameForBadPieces(*bad, state_.carried, described_.pieces->length,
                                        *state_.total, describedOrigin_);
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
        state_.received = bad->front().begin;
        state_.written = goodAfter(*bad, *state_.total);
        state_.carried.clear();
        return true;
    }

    // The servers that sent bytes of a bad piece. One that alone sent a
    // whole piece that matched is let off where another is suspected with
    // it: a piece is wrong by the bytes of at least one of them.
    MetalinkReading readDocument() const {
        if (state_.received > kMaxMetalinkBytes) {
            return {std::nullopt, "is too large to be read"};
        }
        std::string document(state_.received, '\0');
        if (file_->readAt(0, document.data(), document.size()) !=
            static_cast<long>(document.size())) {
            return {std::nullopt, "could not be read back"};
        }
        return readMetalink(document);
    }

    // The most preferred copy a download may begin at: one that came over
    // https names only https copies, as a mirror of an https file must be.
    std::optional<Address> firstCopy(DescribedFile& described) {
        const bool httpsOnly = asciiLowerCase(document_->finalAddress.substr(0, 8)) == "https://";
        std::erase_if(described.copies, [&](const Duplicate& copy) {
            return httpsOnly && asciiLowerCase(copy.address.substr(0, 8)) != "https://";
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

    Result finished() {
        if (auto mismatch = state_.digest.verify(*file_)) {
            return withMirrorsNamed(*mismatch, state_.mirrors).withFile(name_->shown());
        }
        return name_->save();
    }

    // Keeps what arrived as a part the next download of the same address to
    // the same place continues, when the server proved it can send the rest
    // of this very version; the bytes kept, 0 when nothing could be. A file
    // a Metalink document described is kept under the address of its first
    // copy, which the next download that follows the document asks again.
    std::uint64_t keepWhatArrived() {
        const bool keepable = state_.received > 0 && !state_.validator.empty() && name_->known();
        if (keepable && file_->keep({.address = shownAddress_,
                                     .received = state_.received,
                                     .validator = state_.validator,
                                     .total = state_.total,
                                     .name = name_->name(),
                                     .written = state_.written,
                                     .digests = state_.digest.expected()})) {
            return state_.received;
        }
        return 0;
    }

    // How a download that did not finish ends, as failures.cpp's table
    // tells it: what arrived is kept where ending's row allows it (a failure
    // that only time can mend, a quit or a logout) and the server can
    // continue it.
    Result ended(const AttemptFailure& ending) {
        if (ending.mayKeepPart()) {
            if (const auto kept = keepWhatArrived()) {
                return Result(ending.result).withFile(name_->shown(), kept);
            }
        }
        return Result(ending.withoutPart().result).withFile(name_->shownIfKnown());
    }

    // A stop keeps what arrived when the observer asks for that (a quit, a
    // logout), and throws it away when the person cancelled.
    Result stopped() {
        return ended(interrupted(observer_.keepWhatArrived() ? Interruption::Stopped
                                                             : Interruption::Cancelled));
    }

    const Address& address_;
    const ResolvedDestination& destination_;
    std::string shownAddress_;  // of the file's: without its login, as a kept part records it
    std::optional<TempFile> file_;
    std::optional<SaveName> name_;  // of file_, which it refers to
    Observer& observer_;
    const Options& options_;
    const CurlShare cookies_ = newCookieStore();  // one in-memory store for every attempt
    ResumeState state_;
    std::optional<ResponseNames> document_;  // the answer held back as a Metalink document
    bool followed_ = false;
    DescribedFile described_;
    Address describedAddress_;
    std::string describedOrigin_;  // the copy describedAddress_ was made from, as listed
    int repairs_ = 0;              // rounds of fetching bad pieces again
};

Result fetch(std::string_view url, const std::filesystem::path& destination, Observer& observer,
             const Options& options) {
    ensureCurlInitialised();
    const ParsedAddress parsed = parseAddress(url);
    if (parsed.failure) {
        return *parsed.failure;
    }
    const ResolvedDestination resolved = resolveDestination(destination, parsed.address);
    if (resolved.failure) {
        return *resolved.failure;
    }
    Download download(parsed.address, resolved, observer, options);
    if (auto failed = download.open()) {
        return *failed;
    }
    return download.run();
}

}  // namespace

std::filesystem::path destinationFile(std::string_view url,
                                      const std::filesystem::path& destination) {
    ensureCurlInitialised();
    const ParsedAddress parsed = parseAddress(url);
    if (parsed.failure) {
        return {};
    }
    const ResolvedDestination resolved = resolveDestination(destination, parsed.address);
    return resolved.failure ? std::filesystem::path() : resolved.file;
}

Result downloadToFile(std::string_view url, const std::filesystem::path& destination,
                      Observer& observer, const Options& options) {
    try {
        Result result = fetch(url, destination, observer, options);
        if (result.ok()) {
            return result;
        }
        return Result::failure(result.kind(), withoutCredentials(result.message()))
            .withFile(result.file(), result.keptBytes());
    } catch (const std::exception& error) {
        return Result::failure(Failure::Other, std::string("The download failed: ") + error.what());
    } catch (...) {
        return Result::failure(Failure::Other, "The download failed for an unknown reason.");
    }
}

}  // namespace download
