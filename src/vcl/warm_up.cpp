#include "warm_up.h"

#include <fontconfig/fontconfig.h>

#include <QDBusConnection>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

namespace vcl {

// fontconfig keeps the configuration it read for the whole process, and Qt
// takes it from there.
FontConfigWarmUp::FontConfigWarmUp() : reader_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
    reader_.join();
}

namespace {

// Lays out a letter in the font, as a window's text will: Qt looks up the
// font's fallback families on the way, under the database's lock.
void FindFallbacks(const QFont& font) {
    QFontMetrics(font).horizontalAdvance(QStringLiteral("A"));
}

}  // namespace

// All of this may be done from any thread. The application's font comes
// first: a new field lays out its text in it before taking its window's.
DesktopWarmUp::DesktopWarmUp(const QStringList& families)
    : fonts_([families] {
          QFontDatabase::families();
          FindFallbacks(QGuiApplication::font());
          for (const QString& family : families) {
              FindFallbacks(QFont(family));
          }
      }),
      bus_([] { QDBusConnection::sessionBus(); }) {}

DesktopWarmUp::~DesktopWarmUp() {
    fonts_.join();
    bus_.join();
}

}  // namespace vcl
