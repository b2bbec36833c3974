/*
 * Checks the JPEG decoder on good, damaged and unsupported data, through both LoadFromBytes, which
 * gives a whole image, and LoadRegion, which gives its top left part. The damaged cases start from
 * the bytes of one small sound picture, most of them altering it and some replacing it outright,
 * and both calls must then report an error with a text. For the sound picture, the whole decode is
 * checked against known colours and then serves as the reference for the regions.
 */
#include "vcl/jpeg.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cstdint>
#include <functional>
#include <vector>

#include "row_name.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 32 x 16, left half red, right half blue, baseline, no chroma subsampling.
Bytes Blocks() {
    QFile file(QStringLiteral(VCL_TEST_PICTURES "/blocks.jpg"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// Returns the offset of the 0xFF byte of the first match, so callers add offsets within the
// segment to it. If there is no match it records a failure and returns 0, and the caller carries
// on with that.
std::size_t FindMarker(const Bytes& bytes, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == marker) {
            return i;
        }
    }
    ADD_FAILURE() << "marker not found";
    return 0;
}

struct BrokenJpeg {
    const char* name;
    std::function<Bytes(Bytes)> spoil;
};

// The offsets follow the JPEG segment layout, counted from the marker's 0xFF. In the frame header
// two marker bytes, two of length, one of precision and four of height and width put the component
// count at 9. In the quantisation segment byte 3 is the low half of the length, and 7 is far less
// than the 67 that one 8-bit table needs. Dropping the last two bytes removes just the end marker,
// and even that must be an error.
const BrokenJpeg kBroken[] = {
    {"cut_off_halfway",
     [](Bytes b) {
         b.resize(b.size() / 2);
         return b;
     }},
    {"cut_off_before_its_end_marker",
     [](Bytes b) {
         b.resize(b.size() - 2);
         return b;
     }},
    {"frame_header_claiming_twelve_components",
     [](Bytes b) {
         b[FindMarker(b, 0xC0) + 9] = 12;
         return b;
     }},
    {"quantisation_table_with_a_wrong_length",
     [](Bytes b) {
         b[FindMarker(b, 0xDB) + 3] = 7;
         return b;
     }},
    {"not_a_jpeg_at_all", [](Bytes) { return Bytes{'B', 'M', 0, 1, 2, 3, 4, 5, 6, 7}; }},
    {"only_the_start_marker",
     [](Bytes) {
         return Bytes{0xFF, 0xD8};
     }},
    {"empty", [](Bytes) { return Bytes{}; }},
};

TEST(TJPEGImage, RefusesAColourLayoutItCannotShow) {
    // A valid JPEG with two components: neither grey, RGB nor CMYK.
    QFile file(QStringLiteral(VCL_TEST_PICTURES "/two_components.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    const auto result =
        vcl::TJPEGImage::LoadFromBytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                       static_cast<std::size_t>(data.size()));
    EXPECT_FALSE(result);
    // The message has to give the reason; a form that loads this picture passes the same words on
    // in its own error.
    EXPECT_NE(result.error.find("2 colour components"), std::string::npos) << result.error;
}

class BrokenJpegs : public ::testing::TestWithParam<BrokenJpeg> {};

// Both entry points get the same damaged bytes. The region is only 8 x 4, so a decoder that
// stopped once it had those rows would miss damage further down; the whole stream has to be
// checked.
TEST_P(BrokenJpegs, GiveAnErrorInsteadOfAPicture) {
    const Bytes bytes = GetParam().spoil(Blocks());
    const auto result = vcl::TJPEGImage::LoadFromBytes(bytes.data(), bytes.size());
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.error.empty());
    // Even where the damage lies beyond the region decoded.
    const auto region = vcl::TJPEGImage::LoadRegion(bytes.data(), bytes.size(), 8, 4);
    EXPECT_FALSE(region);
    EXPECT_FALSE(region.error.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenJpegs, ::testing::ValuesIn(kBroken), RowName());

TEST(TJPEGImage, DecodesSizeComponentsAndPixels) {
    const Bytes bytes = Blocks();
    const auto result = vcl::TJPEGImage::LoadFromBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(result) << result.error;
    const vcl::TJPEGImage& image = *result.image;
    EXPECT_EQ(image.Width(), 32);
    EXPECT_EQ(image.Height(), 16);
    EXPECT_EQ(image.Components(), 3);
    struct Probe {
        int x, y;
        int red, green, blue;
    };
    // The points lie well away from the colour border at x = 16, and the tolerance of 8 allows for
    // the loss in JPEG coding.
    for (const Probe probe : {Probe{4, 8, 255, 0, 0}, Probe{27, 3, 0, 0, 255}}) {
        SCOPED_TRACE(testing::Message() << "pixel " << probe.x << "," << probe.y);
        const std::uint8_t* pixel = image.PixelAt(probe.x, probe.y);
        EXPECT_NEAR(pixel[0], probe.red, 8);
        EXPECT_NEAR(pixel[1], probe.green, 8);
        EXPECT_NEAR(pixel[2], probe.blue, 8);
    }
}

TEST(TJPEGImage, DecodesTheTopLeftRegionAsTheWholePictureHasIt) {
    const Bytes bytes = Blocks();
    const auto whole = vcl::TJPEGImage::LoadFromBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(whole) << whole.error;
    const struct {
        const char* name;
        int width, height;
    } rows[] = {
        {"a region smaller than the picture", 20, 10},
        {"a region larger than the picture", 50, 40},
        {"one row", 32, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto region =
            vcl::TJPEGImage::LoadRegion(bytes.data(), bytes.size(), row.width, row.height);
        ASSERT_TRUE(region) << region.error;
        EXPECT_EQ(region.PictureWidth, 32);
        EXPECT_EQ(region.PictureHeight, 16);
        // The width may come out larger than asked, up to the picture's own, while the height is
        // exact. Asking for 20 x 10 may give any width from 20 to 32 but 10 rows; asking for 50 x
        // 40 must give 32 x 16.
        EXPECT_GE(region.Width, std::min(row.width, 32));
        EXPECT_LE(region.Width, 32);
        EXPECT_EQ(region.Height, std::min(row.height, 16));
        for (int y = 0; y < region.Height; ++y) {
            for (int x = 0; x < region.Width; ++x) {
                // Region pixels take four bytes in blue, green, red order, with rows packed at the
                // returned width, not the requested one. The whole image gives red first, hence
                // the swapped indices below.
                const std::uint8_t* bgrx = region.Pixels.get() + (y * region.Width + x) * 4;
                const std::uint8_t* rgb = whole.image->PixelAt(x, y);
                // Compared without tolerance: both come from the same data, so decoding a part
                // must not change a single value.
                ASSERT_EQ((std::vector<int>{bgrx[2], bgrx[1], bgrx[0]}),
                          (std::vector<int>{rgb[0], rgb[1], rgb[2]}))
                    << "pixel " << x << "," << y;
            }
        }
    }
}

}  // namespace
