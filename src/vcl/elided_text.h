#pragma once

#include <QFontMetrics>
#include <QString>

namespace vcl {

// The widest a name, an address or any other piece of text that cannot wrap
// is shown, in pixels. A longer one is cut in the middle, so that no window
// grows past a small screen and its buttons stay on it; the part the person
// recognises, its beginning and its end (the extension), stays.
constexpr int kWidestRun = 480;

// How many lines of that width a run without a blank may fill at most; a
// longer one (an address with a huge query, say) is cut in the middle first.
constexpr int kMostLinesOfARun = 4;

// text as a message shows it. A run without a blank (an address, a path)
// may wrap only right after a '/', '?' or '&' that stands between two other
// characters, where a zero-width space is put: no word is broken, and
// "https://" stays with its host. Every other place where the text layout
// would wrap the run is closed with an invisible word joiner. A piece between
// those places still wider than kWidestRun is cut in the middle with an
// ellipsis, as is, first, a run wider than kMostLinesOfARun such lines.
// Blanks are kept as they are, so a sentence still wraps where it did; cut
// tells whether anything was cut.
struct ShownText {
    QString text;
    bool cut = false;
};
ShownText WithBreaksAtSeparators(const QString& text, const QFontMetrics& metrics);

}  // namespace vcl
