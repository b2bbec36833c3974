#include <QPainter>
#include <QWidget>

#include "class_registry.h"
#include "control_impl.h"
#include "described_widget.h"
#include "pictures.h"
#include "vcl/extctrls.h"

namespace vcl {
namespace {

// The picture at natural size from the top-left corner: no stretching,
// scaling or centring; whatever does not fit is clipped.
class ImageWidget : public DescribedWidget {
  public:
    ImageWidget() : DescribedWidget(QAccessible::Graphic) {}

    QImage picture;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), picture);
    }
};

ImageWidget* ImageOf(const TControl& control) {
    return static_cast<ImageWidget*>(
        ControlAccess::Of(const_cast<TControl&>(control)).widget.data());
}

}  // namespace

TImage::TImage(TComponent* Owner) : TControl(Owner, new ImageWidget()) {
    SetInitialSize(105, 105);
}

void TImage::LoadPicture(const std::string& resourceName) {
    ImageOf(*this)->picture = LoadPictureResource(resourceName);
    ImageOf(*this)->update();
}

int TImage::PictureWidth() const {
    return ImageOf(*this)->picture.width();
}
int TImage::PictureHeight() const {
    return ImageOf(*this)->picture.height();
}

namespace reader {

void AddImageClass(std::map<std::string, ClassInfo>& classes) {
    PropertyTable image;
    AddControlProperties(image);
    // The picture names a resource under :/pictures/: Picture.Resource = 'banner.jpg'.
    image["Picture.Resource"] =
        Prop<TImage>([](TImage& i, const Value& v) { i.LoadPicture(ToString(v)); });
    classes["TImage"] = {[](TComponent* owner) { return new TImage(owner); }, image, false};
}

}  // namespace reader
}  // namespace vcl
