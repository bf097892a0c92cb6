// Reading image files and decoding jpg, png, tga and bmp/dib through
// stb_image. stb reads through callbacks so that a decoder asking for bytes
// past the end of the file is seen: stb would otherwise fill a truncated
// picture with zeros and call it a success.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
// This must be a plain number, since stb tests it in its own code before image.h is included; the
// assertion below ties it to kMaxImageSide.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "platform/image/image.h"

namespace vortelle::image {

// If the two limits drift apart, the build stops here instead of the decoders accepting different
// sizes.
static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide);

namespace {

// State behind the stb callbacks. pos stays at or below size, so size - pos cannot wrap.
// readPastEnd is not reset once set, and decodeCommon looks at it after stb has finished.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool readPastEnd = false;
    // stb refills its own small buffer (the destination of its first read) and
    // asks for a whole buffer even near the end; a short read is a truncation
    // only when it goes straight into the picture.
    const char* refillBuffer = nullptr;
};

// Copies what is left, up to count, and returns that number. A read that gets nothing counts as
// past the end even into stb's own buffer, because stb refills when it needs another byte.
int readBytes(void* user, char* out, int count) {
    auto* r = static_cast<Reader*>(user);
    if (r->refillBuffer == nullptr) r->refillBuffer = out;
    size_t want = size_t(std::max(count, 0));
    size_t n = std::min(want, r->size - r->pos);
    if ((n == 0 && want > 0) || (n < want && out != r->refillBuffer)) r->readPastEnd = true;
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
    return int(n);
}

void skipBytes(void* user, int count) {
    auto* r = static_cast<Reader*>(user);
    // stb may pass a negative count to step back. The value is widened before negation, as the
    // lowest int has no positive counterpart, and the step stops at the start of the data.
    if (count < 0) {
        r->pos -= std::min(r->pos, size_t(-int64_t(count)));
        return;
    }
    if (size_t(count) > r->size - r->pos) r->readPastEnd = true;
    r->pos += std::min(size_t(count), r->size - r->pos);
}

int atEnd(void* user) {
    auto* r = static_cast<Reader*>(user);
    return r->pos >= r->size;
}

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A .dib file may hold the bitmap without the 14-byte file header that BMP
// files start with: it begins directly with the info header's size.
bool isBareDib(const uint8_t* data, size_t size) {
    // The minimum of 40 bytes comes first: it covers the reads here and the fixed header fields
    // withFileHeader reads, the last of which ends at byte 36.
    if (size < 40 || (data[0] == 'B' && data[1] == 'M')) return false;
    uint32_t headerSize = readU32(data);
    return headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
           headerSize == 124;
}

// Puts a 14-byte BMP file header in front of a bare bitmap so that stb recognises it. What has to
// be worked out is the offset of the pixels, which follow the info header, optional masks and the
// colour table. An 8-bit picture with a 40-byte header and no stated colour count gives 14 + 40 +
// 256 * 4 = 1078. Call it only after isBareDib has accepted the data.
std::vector<uint8_t> withFileHeader(const uint8_t* data, size_t size) {
    uint32_t headerSize = readU32(data);
    uint32_t bits = uint32_t(data[14]) | uint32_t(data[15]) << 8;
    uint32_t compression = readU32(data + 16);
    uint32_t colours = readU32(data + 32);
    // A count of 0 in a palette format means the full table, so 4 bits give 16 entries. The cap of
    // 256 that follows keeps a wild count from overflowing the offset.
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    colours = std::min(colours, 256u);
    uint32_t masks = headerSize == 40 && (compression == 3 || compression == 6) ? 12 : 0;
    uint32_t offset = 14 + headerSize + masks + colours * 4;
    uint32_t total = uint32_t(std::min<size_t>(size + 14, UINT32_MAX));
    std::vector<uint8_t> out(size + 14);
    out[0] = 'B', out[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        out[2 + size_t(i)] = uint8_t(total >> (8 * i));
        out[10 + size_t(i)] = uint8_t(offset >> (8 * i));
    }
    std::memcpy(out.data() + 14, data, size);
    return out;
}

// Pixels from stb must go back through its own free function; this lets unique_ptr do so on every
// return path.
struct StbFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

const char* imageResultText(ImageResult result) {
    switch (result) {
        case ImageResult::ok:
            return "ok";
        case ImageResult::notFound:
            return "file not found";
        case ImageResult::badFile:
            return "corrupt or truncated image file";
        case ImageResult::unsupported:
            return "unsupported image format";
        case ImageResult::outOfMemory:
            return "out of memory";
        case ImageResult::deviceFailed:
            return "texture creation failed";
        case ImageResult::tooLarge:
            return "image over the texture limit of 4096 texels a side and 64 MiB decoded";
    }
    return "unknown";
}

// The last dot of the whole path counts, so a dot in a folder name gives an extension containing a
// slash, which does not match. The cast to uint8_t is needed because tolower is undefined for
// negative char values.
bool hasDdsExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    return ext == "dds";
}

bool withinLimits(uint32_t width, uint32_t height, uint32_t depth, const ImageLimits& limits) {
    if (width > limits.maxSide || height > limits.maxSide || depth > limits.maxSide) return false;
    return uint64_t(width) * height * depth * 4 <= limits.maxDecodedBytes;
}

ImageResult decodeCommon(const uint8_t* data, size_t size, ImageData& out,
                         const ImageLimits& limits) {
    out = ImageData{};
    if (data == nullptr || size == 0 || size > size_t(INT32_MAX)) return ImageResult::badFile;
    std::vector<uint8_t> wrapped;
    if (isBareDib(data, size)) {
        try {
            wrapped = withFileHeader(data, size);
        } catch (const std::bad_alloc&) {
            return ImageResult::outOfMemory;
        }
        data = wrapped.data();
        size = wrapped.size();
    }
    stbi_io_callbacks io{readBytes, skipBytes, atEnd};
    int w = 0, h = 0, channels = 0;
    // The header alone says how large the picture is; a file whose header cannot
    // be read is left for the decoder to reject.
    Reader header{data, size};
    if (stbi_info_from_callbacks(&io, &header, &w, &h, &channels) == 1 && w > 0 && h > 0 &&
        !withinLimits(uint32_t(w), uint32_t(h), 1, limits))
        return ImageResult::tooLarge;
    Reader reader{data, size};
    std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_callbacks(&io, &reader, &w, &h, &channels, 4));
    if (!pixels) {
        const char* why = stbi_failure_reason();
        if (why != nullptr && std::strcmp(why, "outofmem") == 0) return ImageResult::outOfMemory;
        return ImageResult::badFile;
    }
    if (reader.readPastEnd || w <= 0 || h <= 0) return ImageResult::badFile;
    try {
        out.width = uint32_t(w);
        out.height = uint32_t(h);
        out.pixels.assign(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4);
    } catch (const std::bad_alloc&) {
        out = ImageData{};
        return ImageResult::outOfMemory;
    }
    return ImageResult::ok;
}

ImageResult decodeImageFile(const std::string& path, ImageData& out, const ImageLimits& limits) {
    out = ImageData{};
    if (path.find('\0') != std::string::npos) return ImageResult::notFound;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return ImageResult::notFound;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return ImageResult::notFound;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return ImageResult::badFile;
    long length = std::ftell(file.get());
    if (length < 0) return ImageResult::badFile;
    if (length == 0) return ImageResult::badFile;
    if (size_t(length) > kMaxImageFileBytes) return ImageResult::tooLarge;
    std::rewind(file.get());
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        return ImageResult::outOfMemory;
    }
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return ImageResult::badFile;
    if (hasDdsExtension(path)) return decodeDds(bytes.data(), bytes.size(), out, limits);
    return decodeCommon(bytes.data(), bytes.size(), out, limits);
}

}  // namespace vortelle::image
