#include "platform/codec/PngEncoder.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

namespace platform::codec {

namespace {

// The encoded bytes collect in one malloc'd block that doubles when full; the caller frees it. libpng reports a
// failure by jumping back to compress(), so the write callback may not own C++ objects either.
struct Output {
    unsigned char* data = nullptr;
    size_t capacity = 0;
    size_t size = 0;
};

void writeBytes(png_structp png, png_bytep bytes, png_size_t length) {
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    if (output->capacity - output->size < length) {
        size_t grown = output->capacity == 0 ? 65536 : output->capacity;
        while (grown - output->size < length) {
            grown *= 2;
        }
        auto* data = static_cast<unsigned char*>(std::realloc(output->data, grown));
        if (data == nullptr) {
            png_error(png, "out of memory");
        }
        output->data = data;
        output->capacity = grown;
    }
    std::memcpy(output->data + output->size, bytes, length);
    output->size += length;
}

void flushBytes(png_structp) {}

void quiet(png_structp, png_const_charp) {}

bool compress(const PixelBuffer& picture, Output& output) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &output, writeBytes, flushBytes);
    // Screen pictures go out as thumbnails every few seconds while projecting: the fastest deflate level with the
    // "sub" filter (which suits rows of flat colour and text) costs a fraction of the default's time, for files a
    // little larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()), static_cast<png_uint_32>(picture.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are handed over as they lie in memory; libpng drops the filler byte and, for 'BGRA', swaps blue and red.
    if (picture.format() == PixelFormat::BGRA32) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    const uint8_t* pixels = picture.baseAddress(0);
    for (int32_t row = 0; row < picture.height(); ++row) {
        png_write_row(png, pixels + static_cast<size_t>(row) * picture.bytesPerRow(0));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<std::vector<uint8_t>> PngEncoder::encode(const PixelBuffer& picture) {
    if (picture.format() != PixelFormat::BGRA32 && picture.format() != PixelFormat::ARGB32) {
        return std::nullopt;
    }
    Output output;
    std::optional<std::vector<uint8_t>> bytes;
    if (compress(picture, output)) {
        bytes.emplace(output.data, output.data + output.size);
    }
    std::free(output.data);
    return bytes;
}

} // namespace platform::codec
