#include "private_desktop.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

const PrivateDesktop* gDesktop = nullptr;

// Runs the session bus as a child that sees none of the test's descriptors
// (a death test's parent waits for its pipe to close) and ends with the test
// program, however that ends. Returns its pid; its address is written to out.
pid_t StartBus(int out) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out, STDOUT_FILENO);
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDERR_FILENO);
    close_range(3, ~0U, 0);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
           static_cast<char*>(nullptr));
    _exit(127);
}

// The first line the bus prints, without its newline.
std::string ReadAddress(int in) {
    std::string line;
    char c = 0;
    while (::read(in, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

// A death test's child runs the program again from main: it takes over the
// desktop its parent made, which it must leave alone.
constexpr const char* kInherited = "VELTRANE_TEST_DESKTOP";

}  // namespace

PrivateDesktop::PrivateDesktop() {
    if (const char* home = getenv(kInherited)) {
        home_ = home;
        busAddress_ = getenv("DBUS_SESSION_BUS_ADDRESS");
        gDesktop = this;
        return;
    }
    char pattern[] = "/tmp/veltrane-home-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make a home folder for the tests");
    }
    home_ = pattern;
    std::filesystem::create_directory(Downloads());
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");  // the desktop's folders are read from the home
    unsetenv("XDG_STATE_HOME");   // and what the program remembers is kept there

    int address[2];
    if (pipe2(address, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe for the session bus");
    }
    busPid_ = StartBus(address[1]);
    close(address[1]);
    busAddress_ = ReadAddress(address[0]);
    close(address[0]);
    if (busPid_ <= 0 || busAddress_.empty()) {
        throw std::runtime_error("dbus-daemon did not start a session bus");
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    setenv(kInherited, home_.c_str(), 1);
    gDesktop = this;
}

PrivateDesktop::~PrivateDesktop() {
    gDesktop = nullptr;
    if (busPid_ == 0) {
        return;  // the parent's
    }
    kill(busPid_, SIGTERM);
    waitpid(busPid_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

const PrivateDesktop& Desktop() {
    return *gDesktop;
}
