/*
 * Builds the notice from the saved path alone. The action captures its own copy of the folder
 * text, so it can run after SavedNotice has returned.
 */
#include "saved_notice.h"

#include <filesystem>

#include "destination.h"
#include "vcl/shell.h"

vcl::TNotification SavedNotice(const std::string& savedTo) {
    const std::filesystem::path file(savedTo);
    const std::string folder = file.parent_path().string();
    vcl::TNotification notice;
    notice.Title = "Saved " + file.filename().string() + " in " + FolderNameOf(savedTo);
    notice.AlertBody = folder;
    notice.ActionLabel = "Open Folder";
    notice.OnAction = [folder] { vcl::OpenFolder(folder); };
    return notice;
}
