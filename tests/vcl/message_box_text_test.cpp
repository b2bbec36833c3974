// A message box breaks a long address or path after its '/', '?' and '&',
// never inside a word, and what the person copies from it is the message
// itself, whatever the box did to fit it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "vcl/vcl.h"

namespace {

using namespace std::chrono_literals;

// Shows text in the program's message box and hands it to look once it is
// on the screen, then answers it.
void WhileShown(const std::string& text, const std::function<void(QMessageBox&)>& look) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box != nullptr && box->isVisible()) {
            poll.stop();
            look(*box);
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(10ms);
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    failsafe.start(10s);
    vcl::Application->MessageBox(text, "Veltrane", vcl::MB_OK | vcl::MB_ICONERROR);
}

QLabel& TextLabel(QMessageBox& box) {
    return *box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
}

// The lines the label shows, paragraph by paragraph, laid out as it lays out
// its text: its font, its width, wrapped at the places the text allows.
QList<QStringList> ShownLines(const QLabel& label) {
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(label.font());
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    document.setPlainText(label.text());
    document.setTextWidth(label.contentsRect().width() - 2 * label.margin());
    document.size();  // lays the text out
    QList<QStringList> paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        QStringList lines;
        for (int at = 0; at < layout->lineCount(); ++at) {
            const QTextLine line = layout->lineAt(at);
            lines << block.text().mid(line.textStart(), line.textLength());
        }
        paragraphs << lines;
    }
    return paragraphs;
}

QString Visible(QString text) {
    return text.remove(QChar(0x200B)).remove(QChar(0x2060));
}

bool IsSeparator(QChar c) {
    return c == u'/' || c == u'?' || c == u'&';
}

// Where a line of a paragraph may end: at a blank, or right after one
// separator (never inside the "//" of an address's protocol).
bool EndsWhereAWordMayBreak(const QString& line) {
    const QString seen = Visible(line);
    if (seen.isEmpty() || seen.back().isSpace()) {
        return true;
    }
    return IsSeparator(seen.back()) && !(seen.size() > 1 && IsSeparator(seen[seen.size() - 2]));
}

struct Case {
    const char* name;
    std::string text;
};

TEST(MessageBoxText, LongAddressesAndPathsBreakOnlyAfterTheirSeparators) {
    const Case cases[] = {
        {"an address with a path and a query",
         "The download of https://downloads.example.org/pub/releases/2024/desktop/"
         "installer-images/veltrane-desktop-amd64.iso?mirror=europe&token=8d3f0a9c&lang=en "
         "failed."},
        {"an address on this machine with a port",
         "The connection to https://127.0.0.1:45123/files/nested/folders/for/this/test/"
         "a-rather-long-file-name.bin was lost."},
        {"a long path",
         "Nothing was saved to /home/person/Documents/Projects/annual-reports/final-versions/"
         "archive/report-for-the-board-of-directors.pdf, and any file already there was left "
         "as it was."},
        {"a path after a line break of the message's own",
         "The disk is full.\n\n/media/person/USB-STICK/Backups/2024/photographs/holidays/"
         "the-seaside-in-the-summer.tar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QStringList> paragraphs;
        WhileShown(c.text, [&](QMessageBox& box) { paragraphs = ShownLines(TextLabel(box)); });
        QString shown;
        qsizetype breaks = 0;
        for (const QStringList& lines : paragraphs) {
            for (qsizetype at = 0; at + 1 < lines.size(); ++at) {
                ++breaks;
                EXPECT_TRUE(EndsWhereAWordMayBreak(lines[at]))
                    << "broken inside a word: \"" << lines[at].toStdString() << "\" / \""
                    << lines[at + 1].toStdString() << "\"";
            }
            shown += lines.join(QString());
        }
        EXPECT_GT(breaks, 0) << "the text did not need to wrap";
        EXPECT_EQ(Visible(shown).toStdString(),
                  QString::fromStdString(c.text).remove(u'\n').toStdString())
            << "a word was changed or cut";
    }
}

// However long an address, the box fits the screen: an address too long for
// a few lines is cut in the middle, and still breaks only after separators.
TEST(MessageBoxText, AnAddressTooLongForAFewLinesIsCutInTheMiddle) {
    std::string query;
    for (int key = 0; key < 200; ++key) {
        query += "&key" + std::to_string(key) + "=value";
    }
    const std::string text =
        "The download of https://example.org/search?first=1" + query + "&last=1 failed.";
    QRect frame;
    QRect screen;
    QList<QStringList> paragraphs;
    WhileShown(text, [&](QMessageBox& box) {
        frame = box.frameGeometry();
        screen = box.screen()->availableGeometry();
        paragraphs = ShownLines(TextLabel(box));
    });
    EXPECT_TRUE(screen.contains(frame)) << frame.width() << "x" << frame.height();
    ASSERT_EQ(paragraphs.size(), 1);
    const QStringList& lines = paragraphs.front();
    for (qsizetype at = 0; at + 1 < lines.size(); ++at) {
        EXPECT_TRUE(EndsWhereAWordMayBreak(lines[at])) << lines[at].toStdString();
    }
    const QString shown = Visible(lines.join(QString()));
    EXPECT_TRUE(shown.startsWith("The download of https://example.org/search?first=1&key0="))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("=value&last=1 failed.")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << "the cut is marked";
}

// Styles that let the person select a message box's text.
class SelectableMessages : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_MessageBox_TextInteractionFlags) {
            return Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

TEST(MessageBoxText, WhatIsCopiedIsTheWholeMessage) {
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(new SelectableMessages);
    const Case cases[] = {
        {"a long address",
         "The download of https://downloads.example.org/pub/releases/2024/desktop/"
         "installer-images/veltrane-desktop-amd64.iso?mirror=europe&token=8d3f0a9c failed."},
        {"a name cut in the middle", "Nothing was saved to /home/p/" + std::string(150, 'a') +
                                         std::string(146, 'z') +
                                         ".iso, and any file already there was left as it was."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::clipboard()->clear();
        WhileShown(c.text, [&](QMessageBox& box) {
            // All the person can select with the mouse, then copied.
            QLabel& label = TextLabel(box);
            QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(1, 1));
            QTest::mouseMove(&label, QPoint(label.width() - 1, label.height() - 1));
            QTest::mouseRelease(&label, Qt::LeftButton, {},
                                QPoint(label.width() - 1, label.height() - 1));
            QTest::keySequence(QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                      : static_cast<QWidget*>(&box),
                               QKeySequence::Copy);
        });
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.text);
    }
    QApplication::setStyle(styleBefore);
}

}  // namespace
