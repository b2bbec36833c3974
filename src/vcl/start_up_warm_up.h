#pragma once

#include <thread>

namespace vcl {

// Prepares, on the other processor while the main thread connects to the
// display server, two things the main window needs before it can show:
// - the system's font configuration, which Qt reads the first time a window
//   needs a font: parsing its files took 7.4 ms here;
// - the connection to the session bus, which Qt's accessibility bridge opens
//   at the first accessible name: it waited 4 to 5 ms for the bus's answers.
// Both are kept for the whole process, so Qt finds them made. Joins its
// thread on destruction.
//
// Nothing more is prepared this way on purpose. Filling Qt's font database
// and finding fallback fonts on other threads while the main window was
// built made start-up slower, not faster, on two processors: font engines are
// per thread, so the main thread loaded them again, and the extra threads
// took the processor from the display server and the bus that the main
// thread was waiting for.
class StartUpWarmUp {
  public:
    StartUpWarmUp();
    ~StartUpWarmUp();
    StartUpWarmUp(const StartUpWarmUp&) = delete;
    StartUpWarmUp& operator=(const StartUpWarmUp&) = delete;

  private:
    std::thread preparer_;
};

}  // namespace vcl
