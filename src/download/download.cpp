#include "download/download.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "address.h"
#include "curl_global.h"
#include "destination.h"
#include "failures.h"
#include "file_name.h"
#include "header_values.h"
#include "name_claim.h"
#include "temp_file.h"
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

// The name a download is saved under, and telling the observer once it is
// known. Into a folder, the name is held from then on, so that what the
// person is shown is the name the file gets.
class SaveName {
  public:
    SaveName(const ResolvedDestination& destination, const Address& address, Observer& observer,
             TempFile& file)
        : destination_(destination),
          address_(address),
          observer_(observer),
          file_(file),
          name_(destination.target.filename().string()),
          known_(!destination.intoFolder) {
        if (known_) {
            file_.setRecordName(name_);
            observer_.saving(destination_.file.string());
        }
    }

    // Into a folder, a kept part knows the name it was meant for; a name the
    // person typed is always the one used.
    void resume(const std::string& name) {
        if (destination_.intoFolder) {
            settle(name);
        }
    }

    // Into a folder, the server's first accepted answer names the file.
    void answered(const ResponseNames& names) {
        if (!known_) {
            settle(chooseFileName({names.disposition, names.finalSegment, address_.lastSegment},
                                  destination_.longestName));
        }
    }

    // The name before any numbering; what a kept part records.
    const std::string& name() const { return name_; }
    bool known() const { return known_; }
    std::filesystem::path shown() const {
        return held_ ? destination_.savedAs(held_->name()) : destination_.file;
    }
    // What a failure names: nothing while a folder's file has no name yet.
    std::filesystem::path shownIfKnown() const {
        return known_ ? shown() : std::filesystem::path();
    }

    Result save() {
        Result saved = held_ ? file_.commit(*held_) : file_.commit();
        held_.reset();
        return saved;
    }

  private:
    void settle(const std::string& name) {
        name_ = name;
        known_ = true;
        file_.setRecordName(name_);
        held_.emplace(NameClaim::firstFree(destination_, name_));
        observer_.saving(shown().string());
    }

    const ResolvedDestination& destination_;
    const Address& address_;
    Observer& observer_;
    TempFile& file_;
    std::string name_;
    bool known_;
    std::optional<NameClaim> held_;  // into a folder, once the name is known
};

CurlShare newCookieStore() {
    CurlShare cookies(curl_share_init());
    if (cookies) {
        curl_share_setopt(cookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    return cookies;
}

// Keeps what arrived as a part the next download of the same address to the
// same place continues, when the server proved it can send the rest of this
// very version; the bytes kept, 0 when nothing could be.
std::uint64_t keepWhatArrived(TempFile& file, const ResumeState& state, const SaveName& name,
                              std::string_view address) {
    const bool keepable = state.received > 0 && !state.validator.empty() && name.known();
    if (keepable && file.keep({.address = std::string(address),
                               .received = state.received,
                               .validator = state.validator,
                               .total = state.total,
                               .name = name.name(),
                               .written = state.written,
                               .digests = state.digest.expected()})) {
        return state.received;
    }
    return 0;
}

// How a download that did not finish ends, as failures.cpp's table tells
// it: what arrived is kept where ending's row allows it (a failure that only
// time can mend, a quit or a logout) and the server can continue it.
Result ended(const AttemptFailure& ending, TempFile& file, const ResumeState& state,
             const SaveName& name, std::string_view address) {
    if (ending.mayKeepPart()) {
        if (const auto kept = keepWhatArrived(file, state, name, address)) {
            return Result(ending.result).withFile(name.shown(), kept);
        }
    }
    return Result(ending.withoutPart().result).withFile(name.shownIfKnown());
}

// A stop keeps what arrived when the observer asks for that (a quit, a
// logout), and throws it away when the person cancelled.
Result stopped(const Observer& observer, TempFile& file, const ResumeState& state,
               const SaveName& name, std::string_view address) {
    const auto why = observer.keepWhatArrived() ? Interruption::Stopped : Interruption::Cancelled;
    return ended(interrupted(why), file, state, name, address);
}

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
    const std::string address = redactCredentials(parsed.address.url);
    // Created before connecting, so a folder that refuses files is told at once.
    TempFile::Created created = TempFile::create(
        resolved, address, {options.checkpointEvery, options.checkpointEveryBytes});
    if (created.failure) {
        return *created.failure;
    }
    TempFile& file = *created.file;
    SaveName name(resolved, parsed.address, observer, file);
    ResumeState state;
    if (created.resumed) {
        state.received = created.resumed->received;
        state.validator = created.resumed->validator;
        state.total = created.resumed->total;
        state.written = created.resumed->written;
        for (const auto& digest : created.resumed->digests) {
            state.digest.expect(digest);
        }
        name.resume(created.resumed->name);
        std::uint64_t already = state.received;
        for (const ByteRange& range : state.written) {
            already += range.end - range.begin;
        }
        observer.continuing(already, state.total);
    }
    const CurlShare cookies = newCookieStore();
    const AttemptContext context{parsed.address,
                                 file,
                                 state,
                                 observer,
                                 options,
                                 cookies.get(),
                                 [&](const ResponseNames& names) { name.answered(names); }};

    for (int retry = 0;; ++retry) {
        if (observer.stopRequested()) {
            return stopped(observer, file, state, name, address);
        }
        observer.phase(Phase::Connecting, nullptr);
        AttemptOutcome outcome = runAttempt(context);
        if (!outcome.failure) {
            if (auto mismatch = state.digest.verify(file)) {
                return withMirrorsNamed(*mismatch, state.mirrors).withFile(name.shown());
            }
            return name.save();
        }
        if (outcome.failure->result.kind() == Failure::Cancelled) {
            return stopped(observer, file, state, name, address);
        }
        if (!outcome.failure->retried() || retry >= options.maxRetries) {
            return ended(*outcome.failure, file, state, name, address);
        }
        const RetryNotice notice{retry + 1, options.maxRetries, outcome.failure->retryPhrase(),
                                 retryWait(outcome, retry, options)};
        observer.phase(Phase::Retrying, &notice);
        if (!waitUnlessStopped(observer, notice.wait)) {
            return stopped(observer, file, state, name, address);
        }
    }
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
