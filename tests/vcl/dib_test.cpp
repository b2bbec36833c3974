// Bitmaps and icons read by our own decoder look exactly as Qt's reader
// reads them, and broken ones give nothing, never a crash.
#include "dib.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "row_name.h"

namespace {

// A file that cannot be opened is recorded as a failure but does not stop the test; the caller
// then goes on with an empty array.
QByteArray Read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Pixel for pixel. Qt's reader keeps partly transparent pixels premultiplied
// by their alpha, which rounds their colour by up to 255 / alpha.
bool Same(const QImage& a, const QImage& b) {
    // Has to come first: the loops take their bounds from the first image and use them to index
    // the second.
    if (a.size() != b.size()) {
        return false;
    }
    const QImage first = a.convertToFormat(QImage::Format_ARGB32);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            const int alpha = qAlpha(p);
            // Opaque pixels must match exactly. At alpha 128 the allowance is 255 / 128 + 1 = 2,
            // the 1 making up for the integer division. At alpha 0 the divisor is raised to 1,
            // giving 256, so the colour of an invisible pixel is ignored.
            const int rounding = alpha == 255 ? 0 : 255 / std::max(alpha, 1) + 1;
            if (alpha != qAlpha(q) || std::abs(qRed(p) - qRed(q)) > rounding ||
                std::abs(qGreen(p) - qGreen(q)) > rounding ||
                std::abs(qBlue(p) - qBlue(q)) > rounding) {
                return false;
            }
        }
    }
    return true;
}

// Stops at the first image Qt cannot reach, so the list may come out short; the caller checks its
// length.
std::vector<QImage> QtReads(const QString& path) {
    std::vector<QImage> images;
    QImageReader reader(path);
    for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i); ++i) {
        images.push_back(reader.read());
    }
    return images;
}

TEST(Dib, BitmapsAreReadAsQtReadsThem) {
    for (const QString& path : {QStringLiteral(VCL_TEST_PICTURES "/gradient.bmp"),
                                QStringLiteral(VELTRANE_PICTURES "/download_arrow.bmp")}) {
        SCOPED_TRACE(path.toStdString());
        const QImage ours = vcl::DecodeBmpFile(Read(path));
        // Two null images have equal sizes and no pixels, so Same would accept them; this check
        // keeps a double failure from passing.
        ASSERT_FALSE(ours.isNull());
        EXPECT_TRUE(Same(ours, QImage(path)));
    }
}

TEST(Dib, EachSizeOfTheIconIsOneOfItsImagesAsQtReadsThem) {
    const QString path = QStringLiteral(VELTRANE_ICON);
    const std::vector<QImage> ours = vcl::DecodeIcoFile(Read(path));
    const std::vector<QImage> qt = QtReads(path);
    ASSERT_EQ(qt.size(), 5u);
    std::vector<int> sides;
    for (const QImage& image : ours) {
        SCOPED_TRACE(image.width());
        sides.push_back(image.width());
        // The decoder's order differs from the file's, so each image is looked for among all of
        // Qt's.
        EXPECT_TRUE(std::any_of(qt.begin(), qt.end(),
                                [&](const QImage& theirs) { return Same(image, theirs); }));
    }
    // The file's five images come down to one for each side length, in this order. The check must
    // stop the test on failure because the third element is used next.
    ASSERT_EQ(sides, (std::vector<int>{32, 48, 16}));
    // Of the two 16 x 16 images, the one with 256 colours rather than 16.
    EXPECT_TRUE(Same(ours[2], qt[3]));
}

// spoil takes its bytes by value, so a row changes only its own copy. The same change is applied
// to a bitmap and to an icon.
struct Broken {
    const char* name;
    std::function<QByteArray(QByteArray)> spoil;
};

const Broken kBroken[] = {
    {"cut_off_in_its_pixels", [](QByteArray b) { return b.left(b.size() / 2); }},
    {"cut_off_in_its_header", [](QByteArray b) { return b.left(20); }},
    {"empty", [](QByteArray) { return QByteArray(); }},
    {"with_pixels_said_to_lie_past_the_end",
     [](QByteArray b) {
         // Bytes 10 and 11 are the low half of a bitmap's little-endian offset to its pixels,
         // which becomes at least 65535.
         b[10] = '\xff';
         b[11] = '\xff';
         return b;
     }},
    {"claiming_an_enormous_width",
     [](QByteArray b) {
         // The width is four little-endian bytes from offset 18, so this sets the highest one and
         // the width becomes at least 0x7F000000.
         b[18 + 3] = '\x7f';
         return b;
     }},
};

class BrokenPictures : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenPictures, GiveNothing) {
    const QByteArray bitmap = GetParam().spoil(Read(VCL_TEST_PICTURES "/gradient.bmp"));
    EXPECT_TRUE(vcl::DecodeBmpFile(bitmap).isNull());
    const QByteArray icon = GetParam().spoil(Read(VELTRANE_ICON));
    // An empty result passes as well. In an icon the altered bytes fall within the first directory
    // entry, so other images may still be whole.
    for (const QImage& image : vcl::DecodeIcoFile(icon)) {
        EXPECT_LE(image.width(), 48);  // only whole images of the icon survive
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenPictures, ::testing::ValuesIn(kBroken), RowName());

}  // namespace
