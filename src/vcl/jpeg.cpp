#include "vcl/jpeg.h"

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

// Runs only after the header is read; holds no objects of its own, so a jump
// out of it skips no destructors.
void ReadPixels(Decompressor& d, Decoded& out) {
    jpeg_start_decompress(&d.info);
    out.width = static_cast<int>(d.info.output_width);
    out.height = static_cast<int>(d.info.output_height);
    out.components = d.info.output_components;
    // Grey, RGB and CMYK are pictures; any other count is not one we can show.
    if (out.components != 1 && out.components != 3 && out.components != 4) {
        std::snprintf(d.errors.message, sizeof d.errors.message,
                      "pictures with %d colour components are not supported", out.components);
        std::longjmp(d.errors.jump, 1);
    }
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

}  // namespace vcl
