#pragma once

#include <exception>
#include <optional>
#include <stop_token>

#include "answer.h"
#include "crew.h"
#include "request_recipe.h"
#include "response_names.h"
#include "transfer.h"

namespace download {

// One attempt at the file: its first request, set up here, and the crew of
// connections it leads to. What is left here orchestrates: the loop, a
// cancel, asking for the whole file when a range cannot be built on, and the
// attempt's one end.
class Attempt {
  public:
    explicit Attempt(const AttemptContext& context)
        : address_(context.address),
          file_(context.file),
          state_(context.state),
          observer_(context.observer),
          stop_(context.stop),
          options_(context.options),
          cookies_(context.cookies),
          named_(context.named),
          described_(context.described),
          firstServerAlone_(context.firstServerAlone),
          copyGuard_(described_ != nullptr ? described_->nearestCopy : Reach::ThisMachine),
          requests_(address_, options_, cookies_, described_ != nullptr ? &copyGuard_ : nullptr),
          crew_(multi_.get(), CrewSetting{file_, observer_, stop_, options_, state_.digest, ending_,
                                          requests_, address_.host}) {}

    AttemptOutcome run();

  private:
    void prepareResume();
    std::uint64_t ownRangeEnd() const;
    bool asksOwnRange() const { return rangeEnd_ != 0; }
    Request firstRequest() const;
    CURLcode drive();
    std::chrono::milliseconds quietWait(std::chrono::steady_clock::time_point now) const;
    void askWholeFile();
    std::optional<FirstAnswer> judgeFirst(Worker& first);
    AnswerAsked asked() const;
    bool checkRoom(std::optional<std::uint64_t> total);
    bool startOver();
    void startOverLater();
    bool expectDigest(CURL* easy, unsigned int origin);
    bool expectDescribed(std::optional<std::uint64_t> total);
    void checkpoint(std::chrono::steady_clock::time_point now);
    std::optional<Ending> endedBy(CURLcode code);
    AttemptOutcome finish(CURLcode code);
    AttemptOutcome withServersWait(Ending failure);
    void fail(Ending failure);
    void failWriting(int error);

    const Address& address_;
    TempFile& file_;
    ResumeState& state_;
    Observer& observer_;
    const StopSource& stop_;
    const Options& options_;
    CURLSH* cookies_;
    const std::function<void(const ResponseNames&)>& named_;
    const DescribedFile* described_;
    bool firstServerAlone_;
    // Holds a described copy's connections to where its document's server
    // could have reached; declared before the handles it must outlive.
    ReachGuard copyGuard_;
    RequestRecipe requests_;

    // Why the attempt ends without the file, as soon as that is known: the
    // first reason found, here or by the crew, holds.
    EndingLatch<Ending> ending_;
    // Declared before the crew, so that every easy handle leaves the multi
    // handle before it is cleaned up.
    CurlMulti multi_{curl_multi_init()};
    // A stop, from whichever thread asks it, wakes the loop waiting on
    // multi_ at once; gone before multi_ is, waiting for a wake under way.
    struct WakeTransfer {
        CURLM* multi;
        void operator()() const noexcept { curl_multi_wakeup(multi); }
    };
    std::stop_callback<WakeTransfer> wake_{stop_.token(), WakeTransfer{multi_.get()}};
    Crew crew_;
    std::uint64_t rangeFrom_ = 0;  // non-zero: this request asks for the rest from here
    // Over HTTP the first request asks for a range of its own (exclusive end;
    // 0: all the rest), like every other connection, so that none of them
    // has to be cut short.
    std::uint64_t rangeEnd_ = 0;
    // The answer to that range cannot be built on; the whole file is asked
    // for instead, by the same connection.
    bool wholeFileNeeded_ = false;
    std::exception_ptr observerThrew_;
};

}  // namespace download
