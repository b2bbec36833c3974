#include "connection_growth.h"

#include <algorithm>
#include <cmath>

namespace download {

namespace {

// Each added connection must bring at least this share of what each one
// carried before, or growth stops; with the larger share, the server
// evidently limits each connection, and all allowed connections are opened.
constexpr double kWorthwhileShare = 0.5;
constexpr double kFullShare = 0.75;
// One window can mislead (a burst at a connection's start, another program
// busy), so growth stops only after this many whole windows without gain.
constexpr int kMissesToSettle = 2;
// A second connection can at most bring what the transfer's thread has time
// left for, so none is tried while one keeps the thread busy for more than
// this share of the time. Over loopback one connection keeps it busy 77% to
// 100% of the time (the rest is the virtual machine's), and a second one
// only takes turns with the first (1 GiB: 0.61 s on one connection, 0.67 s
// on two, medians of 7).
constexpr double kBusyShare = 0.5;

}  // namespace

ConnectionGrowth::ConnectionGrowth(int most, std::chrono::milliseconds window, int startWith,
                                   std::chrono::milliseconds quietGap)
    : most_(most),
      window_(window),
      quietGap_(quietGap),
      wanted_(std::clamp(startWith, 1, most)),
      settled_(wanted_ > 1) {}

void ConnectionGrowth::sample(Clock::time_point now, std::uint64_t received, int working,
                              std::chrono::nanoseconds busy) {
    const bool arrivedNow = !sampled_ || received != arrived_;
    sampled_ = true;
    if (arrivedNow) {
        arrivedAt_ = now;
        arrived_ = received;
    }
    // With none working (one has ended, the next not yet begun, as often as
    // the machine is slow to turn) there is nothing to judge the server by.
    if (settled_ || working == 0) {
        return;
    }
    if (paced(now, working)) {
        wanted_ = most_;
        settled_ = true;
        return;
    }
    if (!measuring_) {
        if (arrivedNow) {
            measuring_ = true;
            since_ = now;
            receivedSince_ = received;
            busySince_ = busy;
        }
        return;
    }
    if (now - since_ >= window_ / 2 && arrivedAt_ > since_) {
        judge(now, working, busy);
    }
}

bool ConnectionGrowth::paced(Clock::time_point now, int working) const {
    return working > 0 && now - arrivedAt_ >= quietGap_;
}

void ConnectionGrowth::judge(Clock::time_point now, int working, std::chrono::nanoseconds busy) {
    const bool wholeWindow = now - since_ >= window_;
    if (baselineRate_ == 0 || working <= baselineWorking_) {
        // Alone, or no more connections than the baseline had (the added
        // ones have not begun): a whole window before trying one more.
        if (wholeWindow && busy - busySince_ > kBusyShare * (now - since_)) {
            measuring_ = false;  // the machine is the limit now; look again later
        } else if (wholeWindow) {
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
    } else if (wholeWindow && (eachAdded <= 0 || ++misses_ >= kMissesToSettle)) {
        settle(working);  // an outright loss needs no second look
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
// baseline's pace: the ones added last go when they brought less than half
// of a connection's share each, as two connections over loopback do, where
// they take turns on the same processor and slow each other down.
void ConnectionGrowth::settle(int working) {
    settled_ = true;
    const double eachBefore = baselineRate_ / baselineWorking_;
    const auto served = static_cast<int>(std::lround(rate() / eachBefore));
    wanted_ =
        std::clamp(served, std::max(baselineWorking_, 1), std::max({working, baselineWorking_, 1}));
}

}  // namespace download
