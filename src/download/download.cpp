/*
 * Runs a download from address and destination to a Result, turning failures and exceptions alike
 * into endings. fetch goes through its steps in order, parsing the address, resolving the
 * destination, opening the job and running it, and returns at the first that fails. downloadToFile
 * wraps that and takes credentials out of a failure's message before the caller sees it.
 */
#include "download/download.h"

#include <exception>

#include "address.h"
#include "curl_global.h"
#include "destination.h"
#include "download_job.h"
#include "outcome.h"

namespace download {

namespace {

Outcome fetch(std::string_view url, const std::filesystem::path& destination, Observer& observer,
              const Options& options) {
    // libcurl has to be initialised before its other functions are used, so this precedes every
    // other step.
    ensureCurlInitialised();
    // A login the person gave goes where one typed in the address goes.
    const ParsedAddress parsed =
        parseAddress(options.login ? withLogin(url, *options.login) : std::string(url));
    if (parsed.failure) {
        return *parsed.failure;
    }
    const ResolvedDestination resolved = resolveDestination(destination, parsed.address);
    if (resolved.failure) {
        return *resolved.failure;
    }
    DownloadJob download(parsed.address, resolved, observer, options);
    if (auto failed = download.open()) {
        return *failed;
    }
    return download.run();
}

// Whatever the engine throws ends the download too, in words of its own.
Outcome endedOrThrew(std::string_view url, const std::filesystem::path& destination,
                     Observer& observer, const Options& options) {
    try {
        return fetch(url, destination, observer, options);
    } catch (const std::exception& error) {
        return interrupted(Interruption::EngineFault, {.detail = error.what()});
    } catch (...) {
        return interrupted(Interruption::UnknownFault);
    }
}

}  // namespace

// Nothing is downloaded here: for a folder the name comes from the address alone, so the server's
// answer may still change it. An empty path means the address or the destination was refused.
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
    Result result = resultOf(endedOrThrew(url, destination, observer, options));
    if (result.ok()) {
        return result;
    }
    // The message is taken out of result before result is moved from on the next line.
    std::string message = withoutCredentials(result.message());
    return std::move(result).withMessage(std::move(message));
}

}  // namespace download
