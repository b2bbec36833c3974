/*
 * Sends the program's progress to the dock over the session bus. Show reduces it to whole
 * hundredths and calls Tell only when that differs from the last value; the destructor withdraws
 * progress still on show.
 */
#include "launcher_progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace vcl {
namespace {

// Docks match the signal by its interface and member; the path is the
// program's own.
const QString kPath = QStringLiteral("/com/canonical/unity/launcherentry/veltrane");
const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

void Tell(std::optional<int> hundredths) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString desktopId = QGuiApplication::desktopFileName();
    if (!bus.isConnected() || desktopId.isEmpty()) {
        return;
    }
    QVariantMap properties;
    // Without a value the bar is hidden and no progress figure is sent.
    properties.insert(QStringLiteral("progress-visible"), hundredths.has_value());
    if (hundredths) {
        properties.insert(QStringLiteral("progress"), *hundredths / 100.0);
    }
    QDBusMessage update = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(desktopId) << properties;
    bus.send(update);
}

}  // namespace

LauncherProgress::~LauncherProgress() {
    if (told_) {
        Tell(std::nullopt);
    }
}

void LauncherProgress::Show(std::optional<double> done) {
    std::optional<int> hundredths;
    // NaN and infinity count as unknown, since neither converts to a meaningful int. Others are
    // clamped, then rounded down: 0.509 gives 50, 1.7 gives 100.
    if (done && std::isfinite(*done)) {
        hundredths = static_cast<int>(std::floor(std::clamp(*done, 0.0, 1.0) * 100));
    }
    // An empty told_ alone cannot tell a cleared bar from one never shown; everTold_ does.
    if (hundredths == told_ && everTold_) {
        return;
    }
    // Nothing known from the start: the dock has nothing to clear.
    if (!hundredths && !everTold_) {
        return;
    }
    Tell(hundredths);
    told_ = hundredths;
    everTold_ = true;
}

}  // namespace vcl
