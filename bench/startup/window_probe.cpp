// Starts a program on the X display and reports how long it took until its
// first top-level window was mapped, and until the program first drew on the
// screen after that, and how much memory it holds once idle.
// Usage: window_probe PROGRAM [ARG...]
// Prints "map_ms=M idle_rss_kib=R map_cpu_ms=C drawn_ms=D", C being what the
// main thread spent on a processor until the map. Run it on a display without
// a window manager or other programs drawing, where a program's top-level
// windows are the root's children and what is drawn is its own.
//
// A mapped window shows nothing of its own until the program draws it: Qt
// gives its windows no background for the display server to fill. D is when
// the person first sees the window's content.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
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

// Asks to hear of every drawing on the screen, as rectangles of the root
// window; returns the number of the extension's first event, or 0 when the
// display server cannot tell. The first event is the whole screen, as a new
// watch starts from all of it.
uint8_t WatchDrawing(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0) {
        return 0;
    }
    // The extension answers nothing until its version is agreed.
    std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1),
                                             nullptr));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_void_cookie_t cookie =
        xcb_damage_create_checked(connection, xcb_generate_id(connection), screen->root,
                                  XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection, cookie), &std::free);
    return error == nullptr ? damage->first_event : 0;
}

// Waits for the first event of the given type; false when the program ended,
// or 30 s passed, before it came. Earlier events of other types are dropped.
bool WaitForEvent(xcb_connection_t* connection, pid_t child, uint8_t type) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    pollfd display{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < deadline && waitpid(child, nullptr, WNOHANG) == 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool wanted = (event->response_type & 0x7f) == type;
            std::free(event);
            if (wanted) {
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
    const uint8_t damageEvents =
        xcb_connection_has_error(connection.get()) == 0 ? WatchDrawing(connection.get()) : 0;
    if (damageEvents == 0 || !WatchTopLevelMaps(connection.get())) {
        std::fprintf(stderr, "cannot watch the X display %s\n", std::getenv("DISPLAY"));
        return 1;
    }
    const auto type = static_cast<uint8_t>(damageEvents + XCB_DAMAGE_NOTIFY);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    const bool mapped = WaitForEvent(connection.get(), child, XCB_MAP_NOTIFY);
    const auto mappedAt = Clock::now();
    const double cpuMs = mapped ? MainThreadCpuMs(child) : 0;
    const bool drawn = mapped && WaitForEvent(connection.get(), child, type);
    const auto drawnAt = Clock::now();
    long rss = -1;
    if (mapped) {
        WaitUntilIdle(child);
        rss = ReadStatusField(child, "VmRSS");
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!drawn) {
        std::fprintf(stderr, "%s ended without %s a window\n", argv[1],
                     mapped ? "drawing" : "mapping");
        return 1;
    }
    const auto ms = [start](Clock::time_point at) {
        return std::chrono::duration<double, std::milli>(at - start).count();
    };
    std::printf("map_ms=%.1f idle_rss_kib=%ld map_cpu_ms=%.1f drawn_ms=%.1f\n", ms(mappedAt), rss,
                cpuMs, ms(drawnAt));
    return 0;
}
