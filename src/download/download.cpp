#include "download/download.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "address.h"
#include "curl_global.h"
#include "destination.h"
#include "header_values.h"
#include "temp_file.h"
#include "transfer.h"

namespace download {

namespace {

// A retry wait is sliced so that a cancel is noticed within this time.
constexpr std::chrono::milliseconds kWaitSlice{20};

Result cancelled() {
    return Result::failure(Failure::Cancelled, "The download was cancelled.");
}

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
    // Created before connecting, so a folder that refuses files is told at once.
    TempFile::Created created = TempFile::create(resolved);
    if (created.failure) {
        return *created.failure;
    }
    TempFile& file = *created.file;

    ResumeState state;
    for (int retry = 0;; ++retry) {
        if (observer.stopRequested()) {
            return cancelled();
        }
        observer.phase(Phase::Connecting, nullptr);
        AttemptOutcome outcome = runAttempt(parsed.address, file, state, observer, options);
        if (!outcome.failure) {
            if (auto mismatch = state.digest.verify(file)) {
                return *mismatch;
            }
            if (auto failure = file.commit()) {
                return *failure;
            }
            return Result::success(resolved.file);
        }
        if (!outcome.failure->transient || retry >= options.maxRetries) {
            return outcome.failure->result;
        }
        const RetryNotice notice{retry + 1, options.maxRetries, outcome.failure->retryReason,
                                 retryWait(outcome, retry, options)};
        observer.phase(Phase::Retrying, &notice);
        if (!waitUnlessStopped(observer, notice.wait)) {
            return cancelled();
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
        return Result::failure(result.kind(), withoutCredentials(result.message()));
    } catch (const std::exception& error) {
        return Result::failure(Failure::Other, std::string("The download failed: ") + error.what());
    } catch (...) {
        return Result::failure(Failure::Other, "The download failed for an unknown reason.");
    }
}

}  // namespace download
