#include "platform/codec/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

namespace platform::codec {

namespace {

// libjpeg reports a failure by calling error_exit, which must not return: it jumps back to compress(). Nothing
// between the jump and its target owns memory except what compress() frees, so no C++ object is skipped.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void leave(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void quiet(j_common_ptr) {}

// The compressed bytes collect in one malloc'd block that doubles when full; the caller frees it.
struct Destination {
    jpeg_destination_mgr base;
    unsigned char* data = nullptr;
    size_t capacity = 0;
    size_t size = 0;
};

constexpr size_t kFirstBlock = 65536;

void startDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    destination->data = static_cast<unsigned char*>(std::malloc(kFirstBlock));
    if (destination->data == nullptr) {
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    }
    destination->capacity = kFirstBlock;
    destination->base.next_output_byte = destination->data;
    destination->base.free_in_buffer = destination->capacity;
}

boolean growDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    const size_t grown = destination->capacity * 2;
    auto* data = static_cast<unsigned char*>(std::realloc(destination->data, grown));
    if (data == nullptr) {
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    }
    destination->data = data;
    destination->base.next_output_byte = data + destination->capacity;
    destination->base.free_in_buffer = grown - destination->capacity;
    destination->capacity = grown;
    return TRUE;
}

void finishDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    destination->size = destination->capacity - destination->base.free_in_buffer;
}

bool compress(const PixelBuffer& picture, J_COLOR_SPACE space, int quality, Destination& destination) {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave;
    errors.base.output_message = quiet;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    destination.base.init_destination = startDestination;
    destination.base.empty_output_buffer = growDestination;
    destination.base.term_destination = finishDestination;
    info.dest = &destination.base;
    info.image_width = static_cast<JDIMENSION>(picture.width());
    info.image_height = static_cast<JDIMENSION>(picture.height());
    info.input_components = 4;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const uint8_t* pixels = picture.baseAddress(0);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + info.next_scanline * picture.bytesPerRow(0));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::optional<std::vector<uint8_t>> JpegEncoder::encode(const PixelBuffer& picture, int quality) {
    J_COLOR_SPACE space;
    switch (picture.format()) {
    case PixelFormat::BGRA32:
        space = JCS_EXT_BGRX;
        break;
    case PixelFormat::ARGB32:
        space = JCS_EXT_XRGB;
        break;
    default:
        return std::nullopt;
    }
    Destination destination;
    const bool done = compress(picture, space, std::clamp(quality, 1, 100), destination);
    std::optional<std::vector<uint8_t>> bytes;
    if (done) {
        bytes.emplace(destination.data, destination.data + destination.size);
    }
    std::free(destination.data);
    return bytes;
}

} // namespace platform::codec
