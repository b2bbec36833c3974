#pragma once

#include <filesystem>
#include <string>

// What a person's desktop gives a program, made for the tests alone: a home
// folder of their own (with a Downloads folder, as desktops make one) and a
// session bus of their own, so that no test reads the real home or shows a
// notification on the real desktop. Must exist before the application does.
class PrivateDesktop {
  public:
    PrivateDesktop();
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    const std::filesystem::path& Home() const { return home_; }
    std::filesystem::path Downloads() const { return home_ / "Downloads"; }
    // The session bus's address, as DBUS_SESSION_BUS_ADDRESS holds it.
    const std::string& BusAddress() const { return busAddress_; }

  private:
    std::filesystem::path home_;
    std::string busAddress_;
    int busPid_ = 0;
};

// The one the test program started with.
const PrivateDesktop& Desktop();
