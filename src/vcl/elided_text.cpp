#include "elided_text.h"

namespace vcl {

QString WithLongRunsCut(const QString& text, const QFontMetrics& metrics) {
    QString shown;
    shown.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        const bool blank = text[start].isSpace();
        while (end < text.size() && text[end].isSpace() == blank) {
            ++end;
        }
        const QString run = text.sliced(start, end - start);
        shown += blank ? run : metrics.elidedText(run, Qt::ElideMiddle, kWidestRun);
        start = end;
    }
    return shown;
}

}  // namespace vcl
