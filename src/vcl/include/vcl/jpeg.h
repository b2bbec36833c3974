#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vcl {

// A decoded JPEG picture: rows top to bottom, Components() bytes per pixel
// (1 grey, 3 RGB, 4 CMYK as stored).
class TJPEGImage {
  public:
    struct LoadResult;
    struct Header;
    struct Region;

    // Decodes with libjpeg. A corrupt or truncated picture gives an error, never a crash.
    static LoadResult LoadFromBytes(const std::uint8_t* data, std::size_t size);
    // Decodes only the top-left width x height of the picture, what a control
    // of that size shows, in the layout of a screen's 32-bit image. The rest
    // is read through, so a corrupt or truncated picture still gives an
    // error, but not turned into pixels, which is most of the work.
    static Region LoadRegion(const std::uint8_t* data, std::size_t size, int width, int height);
    // What the picture's header says, checked as the decoders check it: a
    // small part of their work, and enough to refuse what is not a picture
    // they can show. Damage further on is found only by decoding.
    static Header ReadHeader(const std::uint8_t* data, std::size_t size);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Components() const { return components_; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    // The bytes of pixel (x, y), Components() of them.
    const std::uint8_t* PixelAt(int x, int y) const;

  private:
    TJPEGImage(int width, int height, int components, std::vector<std::uint8_t> pixels);

    int width_;
    int height_;
    int components_;
    std::vector<std::uint8_t> pixels_;
};

// The top-left of a picture: 4 bytes per pixel (blue, green, red, unused),
// Width * 4 bytes per row. It may reach a little wider than asked for, where
// the picture's blocks end.
struct TJPEGImage::Region {
    int Width = 0;
    int Height = 0;
    int PictureWidth = 0;  // of the whole picture
    int PictureHeight = 0;
    std::unique_ptr<std::uint8_t[]> Pixels;
    std::string error;  // why decoding failed, when there are no pixels

    explicit operator bool() const { return Pixels != nullptr; }
};

struct TJPEGImage::Header {
    int Width = 0;
    int Height = 0;
    int Components = 0;
    std::string error;  // why it is refused; empty when it is not

    explicit operator bool() const { return error.empty(); }
};

struct TJPEGImage::LoadResult {
    std::optional<TJPEGImage> image;
    std::string error;  // why decoding failed, when image is empty

    explicit operator bool() const { return image.has_value(); }
};

}  // namespace vcl
