/*
 * Checks that a TImage draws its picture unscaled from the top left corner, cut off at the
 * control's edges and leaving the rest of a larger control uncovered. Each row sizes the control,
 * and the test loads a form around it, grabs the control as an image and compares chosen pixels
 * with the formula that describes gradient.bmp.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "form_files.h"
#include "row_name.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace {

// gradient.bmp is 64 x 48 with red = 4x, green = 5y, blue = 128.
QRgb GradientAt(int x, int y) {
    // The largest values are 63 * 4 = 252 and 47 * 5 = 235, so no channel overflows a byte and
    // each pixel of the picture has its own colour.
    return qRgb(x * 4, y * 5, 128);
}

struct ImageCase {
    const char* name;
    int width, height;
    struct Probe {
        int x, y;
        bool picture;  // the picture's own pixel (x, y) shows there
    };
    std::vector<Probe> probes;
};

// The probes sit on the borders: in the larger control (63, 47) is the picture's last pixel, while
// x = 64 and y = 48 are the first ones beyond it.
const ImageCase kCases[] = {
    {"a_smaller_control_shows_the_top_left_region",
     40,
     20,
     {{0, 0, true}, {39, 0, true}, {0, 19, true}, {39, 19, true}, {17, 11, true}}},
    {"a_larger_control_shows_the_picture_unscaled_from_its_corner",
     90,
     70,
     {{0, 0, true}, {63, 47, true}, {64, 10, false}, {10, 48, false}, {89, 69, false}}},
};

class ImageDrawing : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageDrawing, DrawsThePictureAtNaturalSizeClipped) {
    const ImageCase& row = GetParam();
    const DescriptionFile file(
        "object Form1: TForm1\n"
        "  ClientWidth = 120\n"
        "  ClientHeight = 90\n"
        "  Color = clBlack\n"
        "  object Image1: TImage\n"
        "    Left = 5\n"
        "    Top = 7\n"
        "    Width = " +
        std::to_string(row.width) +
        "\n"
        "    Height = " +
        std::to_string(row.height) +
        "\n"
        "    Picture.Resource = 'gradient.bmp'\n"
        "  end\n"
        "end\n");
    vcl::TForm form(nullptr);
    vcl::TImage* image = nullptr;
    form.LoadFromDescription(file.Path(), {vcl::Field("Image1", image)}, {});
    form.Show();

    // Grabbing the control rather than the form makes the probes relative to the picture's corner,
    // whatever Left and Top are.
    const QImage shot = vcl::Widget(image)->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(row.width, row.height));
    for (const auto& probe : row.probes) {
        SCOPED_TRACE(testing::Message() << "pixel " << probe.x << "," << probe.y);
        const QRgb pixel = shot.pixel(probe.x, probe.y);
        if (probe.picture) {
            EXPECT_EQ(pixel, GradientAt(probe.x, probe.y));
        } else {
            // The form is black and the picture has blue 128 throughout, so blue alone tells the
            // two apart.
            EXPECT_EQ(qBlue(pixel), 0) << "the picture reaches beyond its natural size";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ImageDrawing, ::testing::ValuesIn(kCases), RowName());

}  // namespace
