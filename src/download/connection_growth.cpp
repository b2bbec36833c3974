#include "connection_growth.h"

#include <algorithm>
#include <cmath>

namespace download {

namespace {

// Each added connection must bring at least this share of what each one
// carried before, or growth stops; with the larger share, the server
// evidently limits each connection, and all allowed connections are opened.
// A machine's own limit (two connections over loopback bring about 1.4
// times one) stays below both.
constexpr double kWorthwhileShare = 0.5;
constexpr double kFullShare = 0.75;
// One window can mislead (a burst at a connection's start, another program
// busy), so growth stops only after this many whole windows without gain.
constexpr int kMissesToSettle = 2;

}  // namespace

ConnectionGrowth::ConnectionGrowth(int most, std::chrono::milliseconds window)
    : most_(most), window_(window) {}

void ConnectionGrowth::sample(Clock::time_point now, std::uint64_t received, int working) {
    const bool arrivedNow = !sampled_ || received != arrived_;
    sampled_ = true;
    if (arrivedNow) {
        arrivedAt_ = now;
        arrived_ = received;
    }
    if (settled_) {
        return;
    }
    if (!measuring_) {
        if (arrivedNow) {
            measuring_ = true;
            since_ = now;
            receivedSince_ = received;
        }
        return;
    }
    if (now - since_ >= window_ / 2 && arrivedAt_ > since_) {
        judge(now, working);
    }
}

void ConnectionGrowth::judge(Clock::time_point now, int working) {
    const bool wholeWindow = now - since_ >= window_;
    if (baselineRate_ == 0 || working <= baselineWorking_) {
        // Alone, or no more connections than the baseline had (the added
        // ones have not begun): a whole window before trying one more.
        if (wholeWindow) {
            setBaseline(working, rate());
            wanted_ = std::min(most_, working + 1);
        }
        return;
    }
    const double eachBefore = baselineRate_ / baselineWorking_;
    const double eachAdded = (rate() - baselineRate_) / (working - baselineWorking_);
    if (eachAdded >= kWorthwhileShare * eachBefore) {
        // New connections start with a burst, so a short window overrates
        // them; none is counted as bringing more than each one did before.
        setBaseline(working, std::min(rate(), eachBefore * working));
        wanted_ = eachAdded >= kFullShare * eachBefore ? most_ : std::min(most_, 2 * working);
        settled_ = working >= most_;
    } else if (wholeWindow && ++misses_ >= kMissesToSettle) {
        settle(working);
    } else if (wholeWindow) {
        measuring_ = false;  // a fresh window for the same connections
    }
}

double ConnectionGrowth::rate() const {
    const double seconds = std::chrono::duration<double>(arrivedAt_ - since_).count();
    return seconds > 0 ? static_cast<double>(arrived_ - receivedSince_) / seconds : 0;
}

void ConnectionGrowth::setBaseline(int working, double rate) {
    baselineRate_ = rate;
    baselineWorking_ = working;
    misses_ = 0;
    measuring_ = false;
}

// Keeps as many connections as the last rate shows the server serving at the
// baseline's pace, never fewer than two once two were tried.
void ConnectionGrowth::settle(int working) {
    settled_ = true;
    const double eachBefore = baselineRate_ / baselineWorking_;
    const auto served = static_cast<int>(std::lround(rate() / eachBefore));
    wanted_ = std::clamp(served, std::max(baselineWorking_, std::min(working, 2)), working);
}

}  // namespace download
