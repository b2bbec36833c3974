/*
 * Decodes uncompressed Windows bitmaps and icons from bytes in memory into QImages. Both entry
 * points wrap the input in Bytes, whose optional reads report fields that lie past the end. A .bmp
 * goes to DecodeDib directly; each icon entry goes through DecodeIconImage, which halves the
 * stored height, has DecodeDib read the colours and then applies the mask. Offsets inside the
 * decoders count from the bitmap's header, not from the file. Input that is refused yields a null
 * image or an empty list, not an exception.
 */
#include "dib.h"

#include <cstdint>
#include <optional>

namespace vcl {
namespace {

// Little-endian fields at an offset, or nothing past the end.
class Bytes {
  public:
    // A view that owns nothing: the byte array must outlive it and every view made from it.
    explicit Bytes(const QByteArray& bytes)
        : data_(reinterpret_cast<const std::uint8_t*>(bytes.constData())),
          size_(static_cast<std::size_t>(bytes.size())) {}
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Subtracts instead of adding at and count, so that a huge offset or length from the file
    // cannot wrap around and pass.
    bool Has(std::size_t at, std::size_t count) const { return at <= size_ && count <= size_ - at; }
    std::optional<std::uint32_t> U(std::size_t at, int width) const {
        if (!Has(at, static_cast<std::size_t>(width))) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        // Starts at the last byte, the most significant one: 34 12 gives 0x12, then 0x1234.
        for (int i = width - 1; i >= 0; --i) {
            value = value << 8 | data_[at + static_cast<std::size_t>(i)];
        }
        return value;
    }
    // Neither this nor From checks its offset; callers test with Has first.
    const std::uint8_t* At(std::size_t at) const { return data_ + at; }
    std::size_t Size() const { return size_; }
    Bytes From(std::size_t at) const { return {data_ + at, size_ - at}; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kUncompressed = 0;
constexpr int kLargestSide = 16384;

// Rows are padded to a multiple of four bytes. Ten pixels of 24 bits are 240 bits, and (240 + 31)
// / 32 * 4 gives 32 bytes, two of them padding.
std::size_t RowBytes(int width, int bitsPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
}

// The value of pixel x of a row of `bits` bits per pixel: an index for 1, 4
// and 8 bits.
std::uint32_t PaletteIndex(const std::uint8_t* row, int x, int bits) {
    const int bit = x * bits;
    // The leftmost pixel sits in the highest bits. With 4 bits and x = 3, bit is 12 and shift is
    // 0, so the index is the low half of the second byte.
    const int shift = 8 - bits - bit % 8;
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

struct Dib {
    QImage image;
    std::size_t end = 0;  // where the pixels end, from the header's start
};

// A DIB (header, palette, pixels) at the start of `dib`, `height` rows of
// pixels at `pixels` from its start. With `withAlpha`, 32-bit pixels carry
// their alpha; otherwise they are opaque.
Dib DecodeDib(const Bytes& dib, std::size_t pixels, int height, bool withAlpha) {
    // The height field is not read here but passed in, because an icon stores it doubled.
    const auto headerSize = dib.U(0, 4);
    const auto width = dib.U(4, 4);
    const auto bits = dib.U(14, 2);
    const auto compression = dib.U(16, 4);
    const auto coloursUsed = dib.U(32, 4);
    const int h = height < 0 ? -height : height;
    if (!headerSize || *headerSize < kInfoHeaderSize || !width || !bits || !compression ||
        !coloursUsed || *compression != kUncompressed || *width == 0 ||
        static_cast<int>(*width) > kLargestSide || h == 0 || h > kLargestSide) {
        return {};
    }
    const int w = static_cast<int>(*width);
    const int bpp = static_cast<int>(*bits);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        return {};
    }
    QRgb palette[256] = {};
    if (bpp <= 8) {
        // A count of zero means the full palette, 16 entries for 4 bits. More than 256 would
        // overrun the array; with fewer than the depth allows, the remaining indexes find the
        // zeros it was filled with.
        const std::uint32_t entries = *coloursUsed != 0 ? *coloursUsed : 1u << bpp;
        if (entries > 256u || !dib.Has(*headerSize, entries * 4)) {
            return {};
        }
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::uint8_t* bgr = dib.At(*headerSize + i * 4);
            // Entries are stored as blue, green, red and a fourth byte that is ignored.
            palette[i] = qRgb(bgr[2], bgr[1], bgr[0]);
        }
    }
    const std::size_t rowBytes = RowBytes(w, bpp);
    // Checked once for all rows, before the image is allocated, so the loops below can read rows
    // without further tests.
    if (!dib.Has(pixels, rowBytes * static_cast<std::size_t>(h))) {
        return {};
    }
    QImage image(w, h, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // Rows are stored from the bottom up unless the height is negative.
        const int stored = height > 0 ? h - 1 - y : y;
        const std::uint8_t* row = dib.At(pixels + rowBytes * static_cast<std::size_t>(stored));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (bpp <= 8) {
                line[x] = palette[PaletteIndex(row, x, bpp)];
            } else {
                const std::uint8_t* p = row + x * (bpp / 8);
                const int alpha = bpp == 32 && withAlpha ? p[3] : 255;
                // Nothing shows of a transparent pixel: no colour either.
                line[x] = alpha == 0 ? qRgba(0, 0, 0, 0) : qRgba(p[2], p[1], p[0], alpha);
            }
        }
    }
    // For an icon, the end of the colours is where the mask begins.
    return {image, pixels + rowBytes * static_cast<std::size_t>(h)};
}

// An icon image: a DIB of twice the height, the colours then the mask,
// whose set bits are transparent. 32-bit images carry their own alpha.
QImage DecodeIconImage(const Bytes& dib) {
    const auto headerSize = dib.U(0, 4);
    const auto doubledHeight = dib.U(8, 4);
    const auto bits = dib.U(14, 2);
    const auto coloursUsed = dib.U(32, 4);
    if (!headerSize || !doubledHeight || !bits || !coloursUsed || *bits > 32 ||
        *doubledHeight % 2 != 0 || *doubledHeight / 2 == 0 || *doubledHeight / 2 > kLargestSide) {
        return {};
    }
    const int height = static_cast<int>(*doubledHeight / 2);
    const std::uint32_t entries = *bits > 8 ? 0 : (*coloursUsed != 0 ? *coloursUsed : 1u << *bits);
    // An icon entry has no field for where its pixels start, so the position is worked out: they
    // follow the header and the palette, at 40 + 16 * 4 = 104 for 4 bits with a 40-byte header.
    const std::size_t pixels = std::size_t{*headerSize} + std::size_t{entries} * 4;
    Dib colours = DecodeDib(dib, pixels, height, *bits == 32);
    if (colours.image.isNull() || *bits == 32) {
        return colours.image;
    }
    // Images of fewer than 32 bits come back in a format without alpha, which could not hold the
    // transparent pixels set below.
    QImage image = colours.image.convertToFormat(QImage::Format_ARGB32);
    const std::size_t maskRow = RowBytes(image.width(), 1);
    if (!dib.Has(colours.end, maskRow * static_cast<std::size_t>(height))) {
        return {};
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* mask =
            dib.At(colours.end + maskRow * static_cast<std::size_t>(height - 1 - y));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (PaletteIndex(mask, x, 1) != 0) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return image;
}

}  // namespace

QImage DecodeBmpFile(const QByteArray& bytes) {
    const Bytes file(bytes);
    const auto pixels = file.U(10, 4);
    constexpr std::size_t kFileHeaderSize = 14;
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M' || !pixels ||
        *pixels < kFileHeaderSize || !file.Has(kFileHeaderSize, 0)) {
        // A pixel offset below 14 would wrap around when the file header's size is subtracted
        // below.
        return {};
    }
    const Bytes dib = file.From(kFileHeaderSize);
    const auto height = dib.U(8, 4);
    if (!height) {
        return {};
    }
    // The offset counts from the file's start, so 54 becomes 40, just after a 40-byte header.
    // Reading the height as signed keeps the negative values that mark rows stored from the top
    // down.
    return DecodeDib(dib, *pixels - kFileHeaderSize, static_cast<std::int32_t>(*height), false)
        .image;
}

std::vector<QImage> DecodeIcoFile(const QByteArray& bytes) {
    const Bytes file(bytes);
    const auto reserved = file.U(0, 2);
    const auto type = file.U(2, 2);
    const auto count = file.U(4, 2);
    constexpr std::uint32_t kIcon = 1;
    std::vector<QImage> images;
    if (!reserved || !type || !count || *reserved != 0 || *type != kIcon) {
        return images;
    }
    std::vector<std::uint32_t> depths;  // of each image kept
    for (std::uint32_t i = 0; i < *count; ++i) {
        // The directory follows a 6-byte header with 16 bytes for each image.
        const std::size_t entry = 6 + std::size_t{i} * 16;
        const auto size = file.U(entry + 8, 4);
        const auto offset = file.U(entry + 12, 4);
        if (!size || !offset || !file.Has(*offset, *size)) {
            // An entry that points outside the file discards everything, even images already
            // decoded, whereas one that merely fails to decode is skipped.
            return {};
        }
        const Bytes dib(file.At(*offset), *size);
        QImage image = DecodeIconImage(dib);
        if (image.isNull()) {
            continue;
        }
        // Of several images of one size, the one with the most colours.
        const std::uint32_t depth = dib.U(14, 2).value_or(0);
        std::size_t same = 0;
        while (same < images.size() && images[same].size() != image.size()) {
            ++same;
        }
        if (same == images.size()) {
            images.push_back(std::move(image));
            // Both lists must change together, since depths[i] belongs to images[i]. A deeper
            // image takes the place of the earlier one, so sizes stay in the order first met; at
            // equal depth the first is kept.
            depths.push_back(depth);
        } else if (depth > depths[same]) {
            images[same] = std::move(image);
            depths[same] = depth;
        }
    }
    return images;
}

}  // namespace vcl
