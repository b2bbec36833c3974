#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "vcl/classes.h"

namespace vcl {

class TForm;

// Work that must not hold up a window, such as looking through folders:
// it starts on a thread of its own once the form that owns it has been
// drawn for the first time, and its result is handed to a handler on the
// main thread. Owned by its form, as a timer is; destroying it waits for
// the work to end, and a result not yet handed over is dropped.
class TBackgroundWork : public TComponent {
  public:
    static constexpr const char* kClassName = "TBackgroundWork";

    explicit TBackgroundWork(TForm* Owner);
    ~TBackgroundWork() override;
    std::string ClassName() const override { return kClassName; }

    // work runs once, after the owner's first paint; done then gets its
    // result on the main thread. Called again, it does nothing.
    template <class Result>
    void StartAfterFirstPaint(std::function<Result()> work, std::function<void(Result)> done) {
        auto result = std::make_shared<std::optional<Result>>();
        Start([work = std::move(work), result] { result->emplace(work()); },
              [done = std::move(done), result] { done(std::move(**result)); });
    }

    // True once the handler has been given the result and has returned.
    bool Finished() const { return finished_; }

  private:
    void Start(std::function<void()> work, std::function<void()> done);

    struct State;
    std::unique_ptr<State> state_;
    bool finished_ = false;
};

}  // namespace vcl
