#include "pictures.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "vcl/jpeg.h"

namespace vcl {
namespace {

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
                    line[x] = qRgb(p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255);
                }
            }
            return image;
        }
    }
}

}  // namespace

QImage LoadPictureResource(const std::string& name) {
    const std::string path = ":/pictures/" + name;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("picture " + path + " cannot be read");
    }
    return DecodePicture(file.readAll(), name, path);
}

QImage DecodePicture(const QByteArray& bytes, const std::string& name, const std::string& path) {
    if (EndsWith(name, ".jpg") || EndsWith(name, ".jpeg")) {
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
        QImage image = QImage::fromData(bytes, "BMP");
        if (image.isNull()) {
            throw std::runtime_error("picture " + path + " is not a readable bitmap");
        }
        return image;
    }
    throw std::runtime_error("picture " + path + " is neither .jpg nor .bmp");
}

}  // namespace vcl
