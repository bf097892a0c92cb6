// libFuzzer target for the DDS reader: any byte string must decode or fail
// with a result code, without reading outside the input or leaking. Decoded
// block data is also expanded, which walks every block the header claims.
#include <cstddef>
#include <cstdint>

#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vortelle::image;
    ImageData image;
    if (decodeDds(data, size, image) != ImageResult::ok) return 0;
    if (image.pixels.size() != levelBytes(image.format, image.width, image.height, image.depth))
        __builtin_trap();
    ImageData rgba;
    if (expandToRgba8(image, rgba) == ImageResult::ok &&
        rgba.pixels.size() != size_t(image.width) * image.height * image.depth * 4)
        __builtin_trap();
    return 0;
}
