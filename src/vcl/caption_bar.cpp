/*
 * Draws a title bar as an ordinary child widget of the window and keeps it in step with that
 * window. The constructor puts the bar on the window as an event filter, so changes of title, icon
 * or activation reach eventFilter, which renews the accessible name and asks for a repaint.
 * resizeEvent places the close box, and paintEvent reads that geometry to fit icon and title
 * beside it.
 */
#include "caption_bar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace vcl {
namespace {

constexpr int kTextPadding = 6;
constexpr int kCloseBoxMargin = 3;

// The desktop's font in bold, as title bars have it, whatever font the form
// gives its controls.
QFont TitleFont() {
    QFont font = QApplication::font();
    font.setBold(true);
    // Marks every attribute as set, so Qt merges nothing from the window's own font into this one.
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

QToolButton* NewCloseBox(QWidget* bar) {
    auto* box = new QToolButton(bar);
    box->setIcon(bar->style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, bar));
    box->setAutoRaise(true);
    // As in any window frame, the keyboard closes the window with the
    // desktop's own keys and the controls keep the focus.
    box->setFocusPolicy(Qt::NoFocus);
    box->setAccessibleName(QStringLiteral("Close"));
    box->setToolTip(QStringLiteral("Close"));
    // The bar is the connection's context, so the connection ends with it.
    QObject::connect(box, &QToolButton::clicked, bar, [bar] { bar->window()->close(); });
    return box;
}

}  // namespace

bool QtDrawsTheFrame() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

CaptionBar::CaptionBar(QWidget* window) : DescribedWidget(QAccessible::TitleBar) {
    setParent(window);
    setFont(TitleFont());
    setFixedHeight(fontMetrics().height() + 2 * kTextPadding);
    setAccessibleName(window->windowTitle());
    closeBox_ = NewCloseBox(this);
    window->installEventFilter(this);
}

bool CaptionBar::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The event is only observed: it goes on to the base class, and the window still gets it.
    if (watched == window() &&
        (type == QEvent::WindowTitleChange || type == QEvent::WindowIconChange ||
         type == QEvent::ActivationChange)) {
        setAccessibleName(window()->windowTitle());
        update();
    }
    return DescribedWidget::eventFilter(watched, event);
}

void CaptionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool active = window()->isActiveWindow();
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(active ? 115 : 105));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());

    // Leaves the padding free on both sides: with the box at x = 276 the text covers 6 to 269.
    QRect textArea(kTextPadding, 0, closeBox_->x() - 2 * kTextPadding, height());
    const QIcon icon = window()->windowIcon();
    if (!icon.isNull()) {
        const QRect iconArea(kTextPadding, kCloseBoxMargin, closeBox_->width(),
                             closeBox_->height());
        icon.paint(&painter, iconArea);
        // setLeft moves the left edge alone, so the title gets narrower and still ends before the
        // close box.
        textArea.setLeft(iconArea.right() + 1 + kTextPadding);
    }
    const QString title =
        fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, textArea.width());
    painter.setPen(
        palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, title);
}

void CaptionBar::mousePressEvent(QMouseEvent* event) {
    // The compositor moves the window: a program on Wayland cannot place it.
    if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr) {
        window()->windowHandle()->startSystemMove();
    }
    // Accepted for every button, so a press on the bar does not pass to the window beneath.
    event->accept();
}

void CaptionBar::resizeEvent(QResizeEvent*) {
    // A bar 300 wide and 27 high gives a box of 21 at x = 276.
    const int side = height() - 2 * kCloseBoxMargin;
    closeBox_->setGeometry(width() - side - kCloseBoxMargin, kCloseBoxMargin, side, side);
}

}  // namespace vcl
