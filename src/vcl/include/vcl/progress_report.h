#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vcl {

// What the progress window shows, sampled a few times a second.
struct ProgressReport {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;  // unknown -> busy bar
    double bytesPerSecond = 0;
    std::string status;    // e.g. "Receiving...", "Connection lost; trying again in 4 s (2 of 5)"
    std::string fileName;  // when not empty, replaces the name the window was opened with
    // How long nothing has arrived from the server; zero while bytes flow.
    std::chrono::seconds quietFor{0};
};

// What the progress window's buttons do.
struct ProgressControls {
    // Throws away what arrived; from Cancel, Escape or the close box.
    std::function<void()> onCancel;
    // Stops and keeps what arrived, for a later run to continue; no Pause
    // button when empty.
    std::function<void()> onPause;
    // The question a cancel asks first (answered Yes to go ahead, No by
    // default), given what the window shows now; none when it returns empty.
    std::function<std::string(const ProgressReport&)> cancelQuestion;
};

}  // namespace vcl
