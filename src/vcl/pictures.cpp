/*
 * Turns JPEG, bitmap and icon files held as Qt resources into images. The ending of a picture's
 * name, not its bytes, chooses the decoder. LoadPictureResource reads and decodes in one go; the
 * region functions take bytes already read and pass the size to be shown to the JPEG decoder,
 * either on the calling thread or on one of their own. A picture that is missing or cannot be
 * decoded ends in a std::runtime_error naming its resource path.
 */
#include "pictures.h"

#include <QPixmap>
#include <QResource>
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "dib.h"
#include "vcl/jpeg.h"

namespace vcl {
namespace {

// Only text is lowered, so suffix must be given in lower case: "PHOTO.JPG" matches ".jpg", but
// nothing matches ".JPG". The cast to unsigned char is needed because std::tolower is undefined
// for negative values, which bytes outside ASCII can be.
bool EndsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[text.size() - suffix.size() + i];
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(c))) != suffix[i]) {
            return false;
        }
    }
    return true;
}

QImage ToQImage(const TJPEGImage& jpeg) {
    const int width = jpeg.Width();
    const int height = jpeg.Height();
    switch (jpeg.Components()) {
        case 1: {
            QImage image(width, height, QImage::Format_Grayscale8);
            // Rows are copied one at a time because QImage pads each scan line to a multiple of
            // four bytes: a grey row of 5 pixels takes 8 bytes, and an RGB row of 5 pixels takes
            // 16 for its 15.
            for (int y = 0; y < height; ++y) {
                std::copy_n(jpeg.PixelAt(0, y), width, image.scanLine(y));
            }
            return image;
        }
        case 3: {
            QImage image(width, height, QImage::Format_RGB888);
            for (int y = 0; y < height; ++y) {
                std::copy_n(jpeg.PixelAt(0, y), static_cast<std::size_t>(width) * 3,
                            image.scanLine(y));
            }
            return image;
        }
        default: {
            // Four components: CMYK as Adobe stores it (inverted).
            QImage image(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* p = jpeg.PixelAt(x, y);
                    // Stored inverted, 255 means no ink, so each colour is simply scaled by the
                    // black channel: 200 with a black of 128 gives 200 * 128 / 255 = 100.
                    line[x] = qRgb(p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255);
                }
            }
            return image;
        }
    }
}

std::string ResourcePath(const std::string& name) {
    return ":/pictures/" + name;
}

bool IsJpeg(const std::string& name) {
    return EndsWith(name, ".jpg") || EndsWith(name, ".jpeg");
}

// Hands the decoder's pixels to the image without a copy; the image frees them.
QImage AdoptRegion(TJPEGImage::Region region) {
    // From here on the image's cleanup function owns the array and runs once the last copy sharing
    // the pixels is gone. The pointer is passed twice, as the pixels and as that function's
    // argument. Rows are taken as packed, four bytes a pixel.
    std::uint8_t* pixels = region.Pixels.release();
    return QImage(
        pixels, region.Width, region.Height, static_cast<qsizetype>(region.Width) * 4,
        QImage::Format_RGB32, [](void* owned) { delete[] static_cast<std::uint8_t*>(owned); },
        pixels);
}

// The bytes of a resource file, null when there is none (or a folder). One
// stored as it is is read in place, where the program holds it: no copy.
QByteArray ReadResource(const QString& path) {
    const QResource resource(path);
    if (!resource.isValid()) {
        return {};
    }
    return resource.uncompressedData();
}

}  // namespace

QByteArray ReadPictureResource(const std::string& name) {
    QByteArray bytes = ReadResource(QString::fromStdString(ResourcePath(name)));
    if (bytes.isNull()) {
        throw std::runtime_error("picture " + ResourcePath(name) + " cannot be read");
    }
    return bytes;
}

QImage LoadPictureResource(const std::string& name) {
    return DecodePicture(ReadPictureResource(name), name, ResourcePath(name));
}

// The size returned is that of the whole picture, which for a JPEG may differ from the size of the
// decoded image. Other pictures are decoded in full and shown has no effect on them.
ShownPicture DecodePictureRegion(const QByteArray& bytes, const std::string& name,
                                 const QSize& shown) {
    if (!IsJpeg(name)) {
        QImage whole = DecodePicture(bytes, name, ResourcePath(name));
        // Taken before the move below, which leaves whole without its picture.
        const QSize size = whole.size();
        return {std::move(whole), size};
    }
    TJPEGImage::Region region = TJPEGImage::LoadRegion(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()),
        static_cast<std::size_t>(bytes.size()), shown.width(), shown.height());
    if (!region) {
        throw std::runtime_error("picture " + ResourcePath(name) +
                                 " is not a readable JPEG: " + region.error);
    }
    const QSize size(region.PictureWidth, region.PictureHeight);
    return {AdoptRegion(std::move(region)), size};
}

// The size is known on return, before a JPEG's pixels are. An unreadable header throws here, but a
// failure in the decoding itself comes out of the future's get. Other pictures are decoded before
// returning, so they throw here and their future is ready at once. Dropping a JPEG's future
// without reading it still waits for its thread, as futures from std::async do.
PictureDecoding StartDecodingPictureRegion(const QByteArray& bytes, const std::string& name,
                                           const QSize& shown) {
    if (!IsJpeg(name)) {
        ShownPicture whole = DecodePictureRegion(bytes, name, shown);
        const QSize size = whole.size;
        std::promise<ShownPicture> decoded;
        decoded.set_value(std::move(whole));
        return {size, decoded.get_future()};
    }
    const TJPEGImage::Header header =
        TJPEGImage::ReadHeader(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()));
    if (!header) {
        throw std::runtime_error("picture " + ResourcePath(name) +
                                 " is not a readable JPEG: " + header.error);
    }
    // The bytes are shared, never written, so the thread may read them.
    return {QSize(header.Width, header.Height),
            std::async(std::launch::async,
                       [bytes, name, shown] { return DecodePictureRegion(bytes, name, shown); })};
}

// name picks the decoder by its ending; path serves only the error messages.
QImage DecodePicture(const QByteArray& bytes, const std::string& name, const std::string& path) {
    if (IsJpeg(name)) {
        const auto result =
            TJPEGImage::LoadFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size()));
        if (!result) {
            throw std::runtime_error("picture " + path +
                                     " is not a readable JPEG: " + result.error);
        }
        return ToQImage(*result.image);
    }
    if (EndsWith(name, ".bmp")) {
        // Qt's reader only for what ours does not take (compressed bitmaps).
        QImage image = DecodeBmpFile(bytes);
        if (image.isNull()) {
            image = QImage::fromData(bytes, "BMP");
        }
        if (image.isNull()) {
            throw std::runtime_error("picture " + path + " is not a readable bitmap");
        }
        return image;
    }
    throw std::runtime_error("picture " + path + " is neither .jpg nor .bmp");
}

// Takes a full resource path, unlike the picture functions, which add the pictures folder to a
// name. Each image in the file becomes one pixmap of the icon, from which Qt picks by the size
// wanted; with no images the icon is null.
QIcon LoadIconResource(const QString& path) {
    QIcon icon;
    for (const QImage& image : DecodeIcoFile(ReadResource(path))) {
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace vcl
