#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vcl {

// A decoded JPEG picture: rows top to bottom, Components() bytes per pixel
// (1 grey, 3 RGB, 4 CMYK as stored).
class TJPEGImage {
  public:
    struct LoadResult;

    // Decodes with libjpeg. A corrupt or truncated picture gives an error, never a crash.
    static LoadResult LoadFromBytes(const std::uint8_t* data, std::size_t size);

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

struct TJPEGImage::LoadResult {
    std::optional<TJPEGImage> image;
    std::string error;  // why decoding failed, when image is empty

    explicit operator bool() const { return image.has_value(); }
};

}  // namespace vcl
