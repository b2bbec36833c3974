#pragma once

#include <QStringList>
#include <thread>

namespace vcl {

// Start-up work Qt would do on the main thread the first time a window
// needs it, done beforehand on the other processor while the main thread
// is busy elsewhere. Each joins its thread on destruction.

// Reads the system's font configuration, while the main thread connects to
// the display server. Qt reads it the first time a window needs a font:
// parsing the configuration files took 7.4 ms here, all before the main
// window could show. Done once before, it costs Qt nothing.
class FontConfigWarmUp {
  public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  private:
    std::thread reader_;
};

// Once the window system has started, while the main window is built:
// - fills Qt's font database from that configuration;
// - finds the fallback families of the application's font and of the
//   families given (what windows will name), which Qt keeps in that
//   database: a tenth of the main thread's instructions before, in fontconfig;
// - connects to the session bus, which the first accessible name needs for
//   the accessibility bridge; that connection waited 3 to 4 ms on the bus.
// The database and the connection serve every thread; a font's other parts
// Qt keeps per thread, so the main thread still loads those itself.
class DesktopWarmUp {
  public:
    explicit DesktopWarmUp(const QStringList& families);
    ~DesktopWarmUp();
    DesktopWarmUp(const DesktopWarmUp&) = delete;
    DesktopWarmUp& operator=(const DesktopWarmUp&) = delete;

  private:
    std::thread fonts_;
    std::thread bus_;  // mostly waits for the bus's answers
};

}  // namespace vcl
