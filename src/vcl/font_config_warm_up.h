#pragma once

#include <thread>

namespace vcl {

// Reads the system's font configuration on the other processor while the
// main thread connects to the display server. Qt reads it the first time a
// window needs a font: parsing the configuration files took 7.4 ms here, all
// before the main window could show. Done once before, it costs Qt nothing.
// Joins its thread on destruction.
//
// Nothing more is prepared this way on purpose. Filling Qt's font database,
// finding fallback fonts and connecting to the session bus on other threads
// while the main window was built made start-up slower, not faster, on two
// processors: font engines are per thread, so the main thread loaded them
// again, and the extra threads took the processor from the display server
// and the bus that the main thread was waiting for.
class FontConfigWarmUp {
  public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  private:
    std::thread reader_;
};

}  // namespace vcl
