#include <QPainter>
#include <QWidget>
#include <future>
#include <stdexcept>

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

    // Starts decoding as much of the picture as the widget shows at its size now.
    void Decode() {
        if (source.isEmpty()) {
            return;
        }
        PictureDecoding started = StartDecodingPictureRegion(source, name, size());
        pictureSize = started.size;
        decoding = std::move(started.region);
    }
    // Takes the picture once decoded; throws std::runtime_error for what
    // decoding found wrong.
    void FinishDecoding() {
        if (decoding.valid()) {
            picture = decoding.get().image;
            update();
        }
    }
    // Whether the widget now shows more than was decoded.
    bool Outgrown() {
        FinishDecoding();
        const QSize decoded = picture.size();
        return (width() > decoded.width() && decoded.width() < pictureSize.width()) ||
               (height() > decoded.height() && decoded.height() < pictureSize.height());
    }

    std::string name;
    QByteArray source;
    QImage picture;
    QSize pictureSize;
    std::future<ShownPicture> decoding;

  protected:
    void paintEvent(QPaintEvent*) override {
        try {
            FinishDecoding();
        } catch (const std::runtime_error&) {
            // Told by FinishLoading; a part once read whole decodes again.
        }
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
    ImageWidget* widget = ImageOf(*this);
    widget->name = resourceName;
    widget->source = ReadPictureResource(resourceName);
    widget->Decode();
}

void TImage::FinishLoading() {
    ImageOf(*this)->FinishDecoding();
}

void TImage::BoundsChanged() {
    ImageWidget* widget = ImageOf(*this);
    if (widget->Outgrown()) {
        widget->Decode();
    }
}

int TImage::PictureWidth() const {
    return ImageOf(*this)->pictureSize.width();
}
int TImage::PictureHeight() const {
    return ImageOf(*this)->pictureSize.height();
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
