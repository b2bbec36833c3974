#include "start_up_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <QDBusConnection>
#include <cstdlib>

namespace vcl {

// The bus first: its connection mostly waits for the bus's answers. Only a
// bus the environment names is connected to; without one, Qt looks for a bus
// itself when it needs one, as before. The connection may be made before the
// application object exists: Qt keeps it on a thread of its own.
StartUpWarmUp::StartUpWarmUp()
    : preparer_([] {
          if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
              QDBusConnection::sessionBus();
          }
          FcInit();
      }) {}

StartUpWarmUp::~StartUpWarmUp() {
    preparer_.join();
}

}  // namespace vcl
