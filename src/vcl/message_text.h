#pragma once

#include <QMessageBox>
#include <QString>

namespace vcl {

// Puts whole into box as its text, shaped to fit: long addresses and paths
// wrap after their separators, and a piece too wide for any line is cut in
// the middle (see WithBreaksAtSeparators). What a screen reader says, what
// the tooltip of a cut message shows, and what the person copies is whole,
// never the marks and cuts that shape the lines.
void SetMessageText(QMessageBox& box, const QString& whole);

}  // namespace vcl
