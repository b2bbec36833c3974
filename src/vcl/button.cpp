#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "class_registry.h"
#include "control_impl.h"
#include "mnemonics.h"
#include "pictures.h"
#include "vcl/buttons.h"
#include "vcl/stdctrls.h"

namespace vcl {
namespace {

// Enter presses the button that has the focus, as on the classic platform,
// where the focused button is the default one while it has the focus. In a
// field, Enter goes on to the window, which gives it to its default button.
class ButtonWidget : public QPushButton {
  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// The style's focus frame is faint and drawn under a picture's edge; on a
// picture only black and white side by side show on any colour.
void DrawFocusMark(QPainter& painter, const QRect& area) {
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(area);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(area);
}

// Draws the glyph centred on the button, beside the caption when there is one.
class BitBtnWidget : public ButtonWidget {
  public:
    QPixmap glyph;
    QPixmap disabledGlyph;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);

        const QPixmap& picture = isEnabled() || disabledGlyph.isNull() ? glyph : disabledGlyph;
        const QString caption = text().replace(QLatin1String("&&"), QLatin1String("&"));
        const int textWidth = caption.isEmpty() ? 0 : fontMetrics().horizontalAdvance(caption);
        const int spacing = picture.isNull() || caption.isEmpty() ? 0 : 4;
        int x = (width() - (picture.width() + spacing + textWidth)) / 2;
        if (!picture.isNull()) {
            painter.drawPixmap(x, (height() - picture.height()) / 2, picture);
            x += picture.width() + spacing;
        }
        if (!caption.isEmpty()) {
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                           QPalette::ButtonText));
            painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                             caption);
        }
        if (hasFocus()) {
            // Shown from the start, not only after the first Tab: the
            // window opens with the focus on this button.
            DrawFocusMark(painter, rect().adjusted(3, 3, -4, -4));
        }
    }
};

// The OK kind's check mark, normal and greyed out, as the classic glyph pair.
QPixmap DrawCheckMark(bool enabled) {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF tick({{3.0, 9.5}, {7.0, 13.5}, {15.0, 4.5}});
    if (!enabled) {
        painter.setPen(QPen(QColor(255, 255, 255), 3.0, Qt::SolidLine, Qt::SquareCap));
        painter.drawPolyline(tick.translated(1.0, 1.0));
    }
    painter.setPen(QPen(enabled ? QColor(0, 128, 0) : QColor(128, 128, 128), 3.0, Qt::SolidLine,
                        Qt::SquareCap));
    painter.drawPolyline(tick);
    return pixmap;
}

QPushButton* PushButton(const TControl& control) {
    return static_cast<QPushButton*>(
        ControlAccess::Of(const_cast<TControl&>(control)).widget.data());
}

}  // namespace

TButton::TButton(TComponent* Owner) : TButton(Owner, new ButtonWidget()) {}

TButton::TButton(TComponent* Owner, QWidget* widget) : TWinControl(Owner, widget, true) {
    SetInitialSize(75, 25);
    auto* button = static_cast<QPushButton*>(widget);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] {
        if (OnClick) {
            OnClick(this);
        }
    });
}

void TButton::SetDefault(bool isDefault) {
    default_ = isDefault;
    PushButton(*this)->setDefault(isDefault);
}

void TButton::Click() {
    PushButton(*this)->click();
}

void TButton::CaptionChanged() {
    PushButton(*this)->setText(WithoutAccessKeys(Caption()));
    UpdateAccessibleName();
}

void TButton::HintChanged() {
    UpdateAccessibleName();
}

// A screen reader names a button by its caption. A button that shows only a
// picture is named by its hint instead, which says what it does.
void TButton::UpdateAccessibleName() {
    const bool pictureOnly = Caption().empty();
    Handle()->setAccessibleName(pictureOnly ? QString::fromStdString(Hint()) : QString());
}

TBitBtn::TBitBtn(TComponent* Owner) : TButton(Owner, new BitBtnWidget()) {}

void TBitBtn::LoadGlyph(const std::string& resourceName) {
    auto* widget = static_cast<BitBtnWidget*>(Handle());
    widget->glyph = QPixmap::fromImage(LoadPictureResource(resourceName));
    widget->disabledGlyph = QPixmap();
    numGlyphs_ = 1;
    widget->update();
}

void TBitBtn::SetKind(TBitBtnKind kind) {
    kind_ = kind;
    if (kind != bkOK) {
        return;
    }
    auto* widget = static_cast<BitBtnWidget*>(Handle());
    widget->glyph = DrawCheckMark(true);
    widget->disabledGlyph = DrawCheckMark(false);
    numGlyphs_ = 2;
    SetCaption("OK");
    SetDefault(true);
}

namespace reader {

void AddButtonClasses(std::map<std::string, ClassInfo>& classes) {
    PropertyTable button;
    AddWinControlProperties(button);
    button["Caption"] =
        Prop<TButton>([](TButton& b, const Value& v) { b.SetCaption(ToString(v)); });
    button["Default"] = Prop<TButton>([](TButton& b, const Value& v) { b.SetDefault(ToBool(v)); });
    button["Cancel"] = Prop<TButton>([](TButton& b, const Value& v) { b.SetCancel(ToBool(v)); });
    button["OnClick"] = Event<TButton>(&TButton::OnClick);
    classes["TButton"] = {[](TComponent* owner) { return new TButton(owner); }, button, false};

    PropertyTable bitBtn = button;
    // The glyph names a picture resource: Glyph.Resource = 'download_arrow.bmp'.
    bitBtn["Glyph.Resource"] =
        Prop<TBitBtn>([](TBitBtn& b, const Value& v) { b.LoadGlyph(ToString(v)); });
    bitBtn["Kind"] = Prop<TBitBtn>([](TBitBtn& b, const Value& v) {
        b.SetKind(ToEnum<TBitBtnKind>(v, {{"bkCustom", bkCustom}, {"bkOK", bkOK}}));
    });
    classes["TBitBtn"] = {[](TComponent* owner) { return new TBitBtn(owner); }, bitBtn, false};
}

}  // namespace reader
}  // namespace vcl
