#pragma once

#include <thread>

namespace vcl {

// Reads the system's font configuration on another processor while it
// lives. Qt reads it the first time a window needs a font: parsing the
// configuration files took 7.4 ms here, all before the main window could
// show, while the main thread was mostly waiting for the display server.
// Done once before, it costs Qt nothing. Joins on destruction.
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
