#include "termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace vcl {
namespace {

// A signal handler may only write to a descriptor; the event loop reads the
// other end of the pair and does the real work.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int /*signal*/) {
    const char byte = 1;
    const ssize_t written = ::write(gSignalPipe[0], &byte, 1);
    (void)written;  // a full pipe already holds a request
}

}  // namespace

void WatchTerminationSignals(std::function<void()> onRequest) {
    if (gSignalPipe[0] != -1 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0) {
        return;
    }
    auto* notifier =
        new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [onRequest = std::move(onRequest)] {
                         char bytes[16];
                         while (::read(gSignalPipe[1], bytes, sizeof bytes) > 0) {
                         }
                         onRequest();
                     });

    struct sigaction action = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace vcl
