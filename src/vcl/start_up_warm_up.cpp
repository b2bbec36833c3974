#include "start_up_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <QDBusConnection>
#include <QThread>
#include <cstdlib>

namespace vcl {

namespace {

// Qt takes the first thread that uses it for the program's main thread, and
// that must be the one that makes the application object: taken, the other
// thread would leave Qt warning that the application was made elsewhere, and
// without a main thread once it ends. So this thread makes itself known to
// Qt before the other can use it.
std::thread StartedAfterMainThreadKnown(void (*work)()) {
    QThread::currentThread();
    return std::thread(work);
}

}  // namespace

// The bus first: its connection mostly waits for the bus's answers. Only a
// bus the environment names is connected to; without one, Qt looks for a bus
// itself when it needs one, as before. The connection may be made before the
// application object exists: Qt keeps it on a thread of its own.
StartUpWarmUp::StartUpWarmUp()
    : preparer_(StartedAfterMainThreadKnown([] {
          if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
              QDBusConnection::sessionBus();
          }
          FcInit();
      })) {}

StartUpWarmUp::~StartUpWarmUp() {
    preparer_.join();
}

}  // namespace vcl
