#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "download/result.h"

// More than a moment's work: what a person would mind fetching again. The
// bytes count what an earlier download kept and this one continued.
inline constexpr std::uint64_t kMomentsBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kMomentsTime{10};

// What Cancel asks before it throws away `received` bytes of `file` after
// `downloading`; empty when there is too little to lose to ask.
std::string CancelQuestion(std::uint64_t received, const std::string& file,
                           std::chrono::steady_clock::duration downloading);

// What the main window says once a Pause has ended the download `result`
// (a stop, with what was kept): what was kept and how to continue it, or
// that nothing could be kept.
struct PausedWord {
    bool nothingKept = false;  // a loss the person must see, not a passing word
    std::string text;
};
PausedWord PausedWordFor(const download::Result& result, const std::string& destination);
