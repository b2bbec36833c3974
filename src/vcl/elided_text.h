#pragma once

#include <QFontMetrics>
#include <QString>

namespace vcl {

// The widest a name, an address or any other run of text without a blank is
// shown, in pixels. A longer one is cut in the middle, so that no window
// grows past a small screen and its buttons stay on it; the part the person
// recognises, its beginning and its end (the extension), stays.
constexpr int kWidestRun = 480;

// text with every run without a blank that is wider than kWidestRun cut in
// the middle with an ellipsis; the blanks between runs are kept as they are,
// so that a sentence still wraps where it did.
QString WithLongRunsCut(const QString& text, const QFontMetrics& metrics);

}  // namespace vcl
