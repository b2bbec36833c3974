#include "vcl/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace vcl {
namespace {

// libjpeg's own handler ends the process; ours jumps back to Decode with the
// message. Warnings (such as a premature end of data) count as errors too:
// a picture that decodes only in part is not the picture.
struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void ExitWithMessage(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
    if (level < 0) {
        ExitWithMessage(info);
    }
}

// Owns the decompressor; destroying it releases everything libjpeg allocated.
class Decompressor {
  public:
    Decompressor() {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = ExitWithMessage;
        errors.base.emit_message = OnMessage;
        jpeg_create_decompress(&info);
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    ErrorManager errors;
    jpeg_decompress_struct info{};
};

struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> pixels;
};

// A corrupt header may claim any size; nothing we show comes near this.
constexpr std::size_t kMaxBytes = std::size_t{1} << 30;

// Grey, RGB and CMYK are pictures; any other count is not one we can show.
void CheckComponents(Decompressor& d, int components) {
    if (components != 1 && components != 3 && components != 4) {
        std::snprintf(d.errors.message, sizeof d.errors.message,
                      "pictures with %d colour components are not supported", components);
        std::longjmp(d.errors.jump, 1);
    }
}

// Runs only after the header is read; holds no objects of its own, so a jump
// out of it skips no destructors.
void ReadPixels(Decompressor& d, Decoded& out) {
    jpeg_start_decompress(&d.info);
    out.width = static_cast<int>(d.info.output_width);
    out.height = static_cast<int>(d.info.output_height);
    out.components = d.info.output_components;
    CheckComponents(d, out.components);
    const std::size_t stride = static_cast<std::size_t>(out.width) * out.components;
    if (stride * static_cast<std::size_t>(out.height) > kMaxBytes) {
        std::snprintf(d.errors.message, sizeof d.errors.message, "picture of %d x %d is too large",
                      out.width, out.height);
        std::longjmp(d.errors.jump, 1);
    }
    out.pixels.resize(stride * static_cast<std::size_t>(out.height));
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = out.pixels.data() + stride * d.info.output_scanline;
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
}

[[noreturn]] void Fail(Decompressor& d, const char* message) {
    std::snprintf(d.errors.message, sizeof d.errors.message, "%s", message);
    std::longjmp(d.errors.jump, 1);
}

// Four components are CMYK as Adobe stores it (inverted), which libjpeg
// cannot turn into screen colours itself.
void CmykRowToBgrx(const std::uint8_t* cmyk, std::uint8_t* bgrx, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgrx += 4) {
        const int k = cmyk[3];
        bgrx[0] = static_cast<std::uint8_t>(cmyk[2] * k / 255);
        bgrx[1] = static_cast<std::uint8_t>(cmyk[1] * k / 255);
        bgrx[2] = static_cast<std::uint8_t>(cmyk[0] * k / 255);
        bgrx[3] = 0xFF;
    }
}

// As ReadPixels, for the region only. `rowBuffer` is the caller's, for the
// same reason as `out`: a CMYK row, or the picture's last row.
void ReadRegion(Decompressor& d, int width, int height, TJPEGImage::Region& out,
                std::vector<std::uint8_t>& rowBuffer) {
    const int components = d.info.num_components;
    CheckComponents(d, components);
    const bool cmyk = components == 4;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&d.info);
    out.PictureWidth = static_cast<int>(d.info.output_width);
    out.PictureHeight = static_cast<int>(d.info.output_height);
    // Columns are cut at the picture's block boundaries, so a little more
    // may come than asked for; rows come one by one.
    JDIMENSION left = 0;
    JDIMENSION columns = static_cast<JDIMENSION>(std::clamp(width, 1, out.PictureWidth));
    jpeg_crop_scanline(&d.info, &left, &columns);
    out.Width = static_cast<int>(d.info.output_width);
    out.Height = std::clamp(height, 1, out.PictureHeight);
    const std::size_t stride = static_cast<std::size_t>(out.Width) * 4;
    if (stride * static_cast<std::size_t>(out.Height) > kMaxBytes) {
        Fail(d, "the picture is too large");
    }
    out.Pixels.reset(new std::uint8_t[stride * static_cast<std::size_t>(out.Height)]);
    if (cmyk) {
        rowBuffer.resize(stride);
    }
    for (int y = 0; y < out.Height; ++y) {
        std::uint8_t* target = out.Pixels.get() + stride * static_cast<std::size_t>(y);
        JSAMPROW row = cmyk ? rowBuffer.data() : target;
        jpeg_read_scanlines(&d.info, &row, 1);
        if (cmyk) {
            CmykRowToBgrx(rowBuffer.data(), target, out.Width);
        }
    }
    // Skipping to the very end would stop reading, so the last row is
    // decoded: all of the data is read, and damage anywhere is found.
    const JDIMENSION rowsLeft = d.info.output_height - d.info.output_scanline;
    if (rowsLeft > 0) {
        jpeg_skip_scanlines(&d.info, rowsLeft - 1);
        rowBuffer.resize(static_cast<std::size_t>(d.info.output_width) *
                         static_cast<std::size_t>(d.info.output_components));
        JSAMPROW last = rowBuffer.data();
        jpeg_read_scanlines(&d.info, &last, 1);
    }
    jpeg_finish_decompress(&d.info);
}

// Every object that must be destroyed lives in the caller, so the jump back
// here from libjpeg leaves nothing half-built behind.
bool Decode(Decompressor& d, const std::uint8_t* data, std::size_t size, Decoded& out) {
    if (setjmp(d.errors.jump) != 0) {
        return false;
    }
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    ReadPixels(d, out);
    return true;
}

bool DecodeRegion(Decompressor& d, const std::uint8_t* data, std::size_t size, int width,
                  int height, TJPEGImage::Region& out, std::vector<std::uint8_t>& rowBuffer) {
    if (setjmp(d.errors.jump) != 0) {
        return false;
    }
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    ReadRegion(d, width, height, out, rowBuffer);
    return true;
}

bool DecodeHeader(Decompressor& d, const std::uint8_t* data, std::size_t size,
                  TJPEGImage::Header& out) {
    if (setjmp(d.errors.jump) != 0) {
        return false;
    }
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    CheckComponents(d, d.info.num_components);
    out.Width = static_cast<int>(d.info.image_width);
    out.Height = static_cast<int>(d.info.image_height);
    out.Components = d.info.num_components;
    return true;
}

}  // namespace

TJPEGImage::TJPEGImage(int width, int height, int components, std::vector<std::uint8_t> pixels)
    : width_(width), height_(height), components_(components), pixels_(std::move(pixels)) {}

const std::uint8_t* TJPEGImage::PixelAt(int x, int y) const {
    const std::size_t index = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                               static_cast<std::size_t>(x)) *
                              static_cast<std::size_t>(components_);
    return pixels_.data() + index;
}

TJPEGImage::LoadResult TJPEGImage::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0) {
        return {std::nullopt, "no data"};
    }
    Decompressor decompressor;
    Decoded decoded;
    if (!Decode(decompressor, data, size, decoded)) {
        return {std::nullopt, decompressor.errors.message};
    }
    return {
        TJPEGImage(decoded.width, decoded.height, decoded.components, std::move(decoded.pixels)),
        {}};
}

TJPEGImage::Region TJPEGImage::LoadRegion(const std::uint8_t* data, std::size_t size, int width,
                                          int height) {
    Region region;
    if (data == nullptr || size == 0) {
        region.error = "no data";
        return region;
    }
    Decompressor decompressor;
    std::vector<std::uint8_t> rowBuffer;
    if (!DecodeRegion(decompressor, data, size, width, height, region, rowBuffer)) {
        region.Pixels.reset();
        region.error = decompressor.errors.message;
    }
    return region;
}

TJPEGImage::Header TJPEGImage::ReadHeader(const std::uint8_t* data, std::size_t size) {
    Header header;
    if (data == nullptr || size == 0) {
        header.error = "no data";
        return header;
    }
    Decompressor decompressor;
    if (!DecodeHeader(decompressor, data, size, header)) {
        header = Header{};
        header.error = decompressor.errors.message;
    }
    return header;
}

}  // namespace vcl
