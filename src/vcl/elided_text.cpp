#include "elided_text.h"

#include <QTextBoundaryFinder>

namespace vcl {

namespace {

constexpr QChar kWordJoiner(0x2060);  // no line may break on either side
constexpr QChar kMayBreak(0x200B);    // a zero-width space: a line may break here

bool IsSeparator(QChar c) {
    return c == u'/' || c == u'?' || c == u'&';
}

// Whether run may break right after its character at: a separator between
// two characters that are not, so "//" and a leading '/' stay whole.
bool BreaksAfter(const QString& run, qsizetype at) {
    return at > 0 && at + 1 < run.size() && IsSeparator(run[at]) && !IsSeparator(run[at - 1]) &&
           !IsSeparator(run[at + 1]);
}

// piece, with every place the text layout would wrap it closed.
QString Unbreakable(const QString& piece) {
    QTextBoundaryFinder places(QTextBoundaryFinder::Line, piece);
    QString joined;
    qsizetype from = 0;
    for (qsizetype at = places.toNextBoundary(); at > 0 && at < piece.size();
         at = places.toNextBoundary()) {
        joined += piece.sliced(from, at - from);
        joined += kWordJoiner;
        from = at;
    }
    return joined + piece.sliced(from);
}

ShownText RunAsShown(const QString& run, const QFontMetrics& metrics) {
    ShownText shown;
    QString capped = run;
    if (metrics.horizontalAdvance(run) > kMostLinesOfARun * kWidestRun) {
        capped = metrics.elidedText(run, Qt::ElideMiddle, kMostLinesOfARun * kWidestRun);
        shown.cut = true;
    }
    qsizetype from = 0;
    for (qsizetype at = 0; at < capped.size(); ++at) {
        if (at + 1 != capped.size() && !BreaksAfter(capped, at)) {
            continue;
        }
        const QString piece = capped.sliced(from, at + 1 - from);
        const QString fitted = metrics.elidedText(piece, Qt::ElideMiddle, kWidestRun);
        shown.cut = shown.cut || fitted != piece;
        shown.text += (from == 0 ? QString() : QString(kMayBreak)) + Unbreakable(fitted);
        from = at + 1;
    }
    return shown;
}

}  // namespace

ShownText WithBreaksAtSeparators(const QString& text, const QFontMetrics& metrics) {
    ShownText shown;
    shown.text.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        const bool blank = text[start].isSpace();
        while (end < text.size() && text[end].isSpace() == blank) {
            ++end;
        }
        const QString run = text.sliced(start, end - start);
        if (blank) {
            shown.text += run;
        } else {
            const ShownText runShown = RunAsShown(run, metrics);
            shown.text += runShown.text;
            shown.cut = shown.cut || runShown.cut;
        }
        start = end;
    }
    return shown;
}

}  // namespace vcl
