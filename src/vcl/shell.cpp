#include "vcl/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace vcl {

std::string HomeFolder() {
    return QDir::homePath().toStdString();
}

std::string DownloadFolder() {
    // Qt reads the desktop's choice (XDG_DOWNLOAD_DIR in user-dirs.dirs) and
    // names ~/Downloads without one, whether or not that folder exists.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) {
        return downloads.toStdString();
    }
    return HomeFolder();
}

std::string StateFolder() {
    // Qt 6.4 has no standard location for the state folder: an absolute
    // XDG_STATE_HOME, else ~/.local/state, as desktops place it.
    const QString chosen = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(chosen)) {
        return QDir::cleanPath(chosen).toStdString();
    }
    return (QDir::homePath() + QStringLiteral("/.local/state")).toStdString();
}

bool OpenFolder(const std::string& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

}  // namespace vcl
