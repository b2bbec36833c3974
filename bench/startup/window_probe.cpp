// Starts a program on the X display and reports how long it took until its
// first top-level window was mapped, and how much memory it holds once idle.
// Usage: window_probe PROGRAM [ARG...]
// Prints "map_ms=M idle_rss_kib=R map_cpu_ms=C", C being what the main
// thread spent on a processor until the map. Run it on a display without a
// window manager, where a program's top-level windows are the root's children.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Asks to hear of every window mapped on the root, i.e. every top-level window.
bool WatchTopLevelMaps(xcb_connection_t* connection) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection, cookie), &std::free);
    return error == nullptr;
}

// False when the program ended, or 30 s passed, before it mapped a window.
bool WaitForMap(xcb_connection_t* connection, pid_t child) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    pollfd display{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < deadline && waitpid(child, nullptr, WNOHANG) == 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
            if (mapped) {
                return true;
            }
        }
        if (xcb_connection_has_error(connection) != 0) {
            return false;
        }
        poll(&display, 1, 100);
    }
    return false;
}

// Time the process's main thread has spent on a processor, in ms: unlike the
// time passed, it does not grow while other programs hold the processors.
double MainThreadCpuMs(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = -1e6;
    schedstat >> nanoseconds;
    return nanoseconds / 1e6;
}

long ReadStatusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// Processor time used so far, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) {
        fields >> skip;  // state ... cmajflt
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return user + system;
}

// Idle: no processor time used over a quarter of a second, within 10 s.
void WaitUntilIdle(pid_t pid) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    long before = CpuTicks(pid);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const long now = CpuTicks(pid);
        if (now == before) {
            return;
        }
        before = now;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    Connection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()) != 0 || !WatchTopLevelMaps(connection.get())) {
        std::fprintf(stderr, "cannot watch the X display %s\n", std::getenv("DISPLAY"));
        return 1;
    }
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    const bool mapped = WaitForMap(connection.get(), child);
    const auto mappedAt = Clock::now();
    const double cpuMs = mapped ? MainThreadCpuMs(child) : 0;
    long rss = -1;
    if (mapped) {
        WaitUntilIdle(child);
        rss = ReadStatusField(child, "VmRSS");
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!mapped) {
        std::fprintf(stderr, "%s ended without mapping a window\n", argv[1]);
        return 1;
    }
    std::printf("map_ms=%.1f idle_rss_kib=%ld map_cpu_ms=%.1f\n",
                std::chrono::duration<double, std::milli>(mappedAt - start).count(), rss, cpuMs);
    return 0;
}
