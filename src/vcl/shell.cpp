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

bool OpenFolder(const std::string& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

}  // namespace vcl
