#include "progress_words.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "download/download.h"

namespace {

using namespace std::chrono_literals;

// Beyond this an estimate says nothing a person can plan by.
constexpr double kLongestEstimate = 7 * 24 * 3600.0;
// Less than a byte a second is nothing flowing at all.
constexpr double kSlowestRate = 1.0;

// "12 s", "3 min 20 s", "2 h 5 min", "3 d 4 h".
std::string Duration(long long seconds) {
    const auto two = [](long long big, const char* bigUnit, long long small,
                        const char* smallUnit) {
        return std::to_string(big) + " " + bigUnit + " " + std::to_string(small) + " " + smallUnit;
    };
    if (seconds < 60) {
        return std::to_string(seconds) + " s";
    }
    if (seconds < 3600) {
        return two(seconds / 60, "min", seconds % 60, "s");
    }
    if (seconds < 24 * 3600) {
        return two(seconds / 3600, "h", seconds % 3600 / 60, "min");
    }
    return two(seconds / (24 * 3600), "d", seconds % (24 * 3600) / 3600, "h");
}

// How much has arrived, from 0 to 1; nothing while the size is not known.
std::optional<double> DoneFraction(const TransferSample& sample) {
    if (!sample.total || *sample.total == 0) {
        return std::nullopt;
    }
    return static_cast<double>(std::min(sample.received, *sample.total)) /
           static_cast<double>(*sample.total);
}

// "about 3 min 20 s left"; empty when it cannot be known.
std::string TimeLeft(const TransferSample& sample) {
    // Nothing to go by: no size, nothing flowing, or nothing left to come
    // (a server that sent more than it announced included).
    if (!sample.total || !(sample.bytesPerSecond >= kSlowestRate) ||
        sample.received >= *sample.total) {
        return {};
    }
    const double seconds =
        std::ceil(static_cast<double>(*sample.total - sample.received) / sample.bytesPerSecond);
    if (!(seconds <= kLongestEstimate)) {
        return "more than a week left";
    }
    return "about " + Duration(std::llround(seconds)) + " left";
}

std::string AmountLine(const TransferSample& sample) {
    const std::string received = download::describeSize(sample.received);
    return sample.total && *sample.total > 0
               ? received + " of " + download::describeSize(*sample.total)
               : received;
}

std::string ReceivingLine(const TransferSample& sample) {
    if (sample.alreadyHere) {
        const auto& already = *sample.alreadyHere;
        return "Continuing: " + download::describeSize(already.bytes) +
               (already.total ? " of " + download::describeSize(*already.total) : "") +
               (already.bytes == 1 ? " was" : " were") + " already here";
    }
    if (sample.servers > 1) {
        return "Receiving from " + std::to_string(sample.servers) + " servers over " +
               std::to_string(sample.connections) + " connections...";
    }
    return sample.connections > 1
               ? "Receiving over " + std::to_string(sample.connections) + " connections..."
               : "Receiving...";
}

std::string RetryLine(const download::RetryNotice& retry) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(retry.wait).count();
    const std::string when =
        seconds > 0 ? "trying again in " + std::to_string(seconds) + " s" : "trying again";
    return retry.reason + "; " + when + " (" + std::to_string(retry.attempt) + " of " +
           std::to_string(retry.maxAttempts) + ")";
}

// "42% Downloading big.iso": what a taskbar shows of the window.
std::string Title(const TransferSample& sample) {
    const std::string name = ShownFileName(sample);
    std::string title = name.empty() ? "Downloading" : "Downloading " + name;
    if (const auto done = DoneFraction(sample)) {
        title = std::to_string(static_cast<int>(*done * 100)) + "% " + title;
    }
    return title;
}

}  // namespace

std::string ShownFileName(const TransferSample& sample) {
    return std::filesystem::path(sample.file).filename().string();
}

std::string StatusLine(const TransferSample& sample) {
    // A quit ends with the windows, which close once what arrived is kept.
    switch (sample.stop) {
        case StopAsked::Cancel:
            return "Cancelling...";
        case StopAsked::Pause:
            return "Pausing...";
        case StopAsked::Quit:
        case StopAsked::None:
            break;
    }
    switch (sample.phase) {
        case download::Phase::Connecting:
            return "Connecting...";
        case download::Phase::Receiving:
            return ReceivingLine(sample);
        case download::Phase::Retrying:
            break;
    }
    return sample.retry ? RetryLine(*sample.retry) : "Connecting...";
}

std::string SpeedLine(const TransferSample& sample) {
    if (sample.quietFor > 0s) {
        return "Waiting for the server: nothing has arrived for " +
               Duration(sample.quietFor.count());
    }
    if (!(sample.bytesPerSecond >= kSlowestRate)) {
        return {};
    }
    std::string line = download::describeSize(static_cast<std::uint64_t>(
                           std::min(sample.bytesPerSecond, static_cast<double>(INT64_MAX / 2)))) +
                       "/s";
    if (const std::string left = TimeLeft(sample); !left.empty()) {
        line += ", " + left;
    }
    return line;
}

vcl::ProgressReport ProgressWords(const TransferSample& sample, const std::string& address) {
    const std::string name = ShownFileName(sample);
    vcl::ProgressReport report;
    report.done = DoneFraction(sample);
    report.title = Title(sample);
    // Into a folder, the server's answer names the file.
    report.name = name.empty() ? "Waiting for the server to name the file..." : name;
    report.origin = "from " + address;
    report.amount = AmountLine(sample);
    report.speed = SpeedLine(sample);
    report.status = StatusLine(sample);
    return report;
}
