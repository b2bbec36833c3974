// The JPEG, bitmap and icon decoders: any bytes give a picture of the size
// they claim, or an error; never a crash or a read past the data. The first
// byte chooses between JPEG and bitmap; every input is also read as an icon.
#include <QByteArray>
#include <QImage>
#include <stdexcept>

#include "dib.h"
#include "pictures.h"
#include "property.h"
#include "vcl/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool jpeg = data[0] % 2 == 0;
    ++data;
    --size;
    if (jpeg) {
        const auto decoded = vcl::TJPEGImage::LoadFromBytes(data, size);
        if (decoded) {
            const auto& image = *decoded.image;
            REQUIRE(image.Width() > 0 && image.Height() > 0);
            REQUIRE(image.Pixels().size() == static_cast<std::size_t>(image.Width()) *
                                                 static_cast<std::size_t>(image.Height()) *
                                                 static_cast<std::size_t>(image.Components()));
        } else {
            REQUIRE(!decoded.error.empty());
        }
        // The header alone never passes what the whole decode shows wrong in
        // it: a picture it accepts has the size and colours the decode found.
        const auto header = vcl::TJPEGImage::ReadHeader(data, size);
        if (!header) {
            REQUIRE(!decoded);
        } else if (decoded) {
            REQUIRE(header.Width == decoded.image->Width() &&
                    header.Height == decoded.image->Height() &&
                    header.Components == decoded.image->Components());
        }
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The same bytes as an icon: only whole images, none larger than its data could hold.
    for (const QImage& image : vcl::DecodeIcoFile(bytes)) {
        REQUIRE(!image.isNull());
        REQUIRE(static_cast<std::size_t>(image.width()) *
                    static_cast<std::size_t>(image.height()) <=
                size * 8);
    }
    try {
        const QImage image = vcl::DecodePicture(bytes, jpeg ? "fuzz.jpg" : "fuzz.bmp", "fuzz");
        REQUIRE(!image.isNull());
    } catch (const std::runtime_error& error) {
        REQUIRE(std::string_view(error.what()).find("fuzz") != std::string_view::npos);
    }
    return 0;
}
