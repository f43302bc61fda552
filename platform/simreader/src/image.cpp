/*
 * Loads a PNG or TIFF file into an Image of one byte per pixel, together with the physical width
 * of a pixel in nanometres when the file records one. load_image reads the whole file, picks a
 * decoder from the leading bytes and prefixes any error with the path. PNGs are decoded from
 * memory with libpng's simplified API, and their pixel size comes from a separate walk over the
 * chunks. TIFFs are opened again by path through libtiff, with the first error message captured by
 * per-open handlers. Both decoders keep only the red channel and refuse images larger than
 * kMaxImagePixels.
 */
#include "image.h"

#include <png.h>
#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace simreader {
namespace {

constexpr double kNanometresPerInch = 25.4e6;
constexpr double kNanometresPerCentimetre = 1e7;
constexpr double kNanometresPerMetre = 1e9;

// Appends to out in 64 KiB blocks until fread returns 0. ferror then tells a read failure apart
// from end of file, and errno is saved before fclose can change it.
bool read_whole_file(const std::string &path, std::string &out, std::string *error) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (failed) *error = std::strerror(read_errno);
    return !failed;
}

uint32_t big_endian32(const unsigned char *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The pixel width from the PNG's pHYs chunk (pixels per metre), found by
// walking the chunks that come before the image data; 0 when there is none
// or it gives only an aspect ratio.
double png_pixel_nanometres(const std::string &file) {
    const auto *p = reinterpret_cast<const unsigned char *>(file.data());
    size_t at = 8;  // after the signature
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC. The walk
    // stops at a length that runs past the end of the file, or at the first IDAT, since pHYs must
    // come before the image data.
    while (at + 8 <= file.size()) {
        const uint32_t length = big_endian32(p + at);
        const char *type = file.data() + at + 4;
        if (length > file.size() - at - 8) break;
        if (std::memcmp(type, "IDAT", 4) == 0) break;
        if (std::memcmp(type, "pHYs", 4) == 0 && length == 9) {
            const uint32_t per_metre = big_endian32(p + at + 8);
            const unsigned unit = p[at + 16];
            // Unit 1 means metres. For example, 11811 pixels per metre gives 1e9 / 11811 ≈ 84666
            // nm per pixel. Only the x density is used.
            return unit == 1 && per_metre > 0 ? kNanometresPerMetre / per_metre : 0.0;
        }
        at += 8 + static_cast<size_t>(length) + 4;  // header, data, CRC
    }
    return 0.0;
}

std::optional<Image> load_png(const std::string &file, std::string *error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) {
        *error = std::string("not a readable PNG image: ") + png.message;
        return std::nullopt;
    }
    // The product is formed in 64 bits, so a huge width times height cannot wrap before it is
    // compared with the limit.
    if (png.width == 0 || png.height == 0 ||
        static_cast<int64_t>(png.width) * static_cast<int64_t>(png.height) > kMaxImagePixels) {
        *error = "the image has " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                 " pixels; at most " + std::to_string(kMaxImagePixels) + " are read";
        png_image_free(&png);
        return std::nullopt;
    }
    // Requesting RGB makes libpng deliver three bytes per pixel whatever the stored format, and
    // the loop below keeps the first byte of each pixel.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        *error = std::string("cannot decode the PNG image: ") + png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = rgb[3 * i];  // red
    image.pixel_nanometres = png_pixel_nanometres(file);
    return image;
}

// libtiff's messages go to the open call's own handler, not to stderr.
int keep_tiff_message(TIFF *, void *user_data, const char *module, const char *fmt, va_list ap) {
    auto *out = static_cast<std::string *>(user_data);
    // Only the first message is kept, because out is filled only while it is still empty.
    // vsnprintf cuts longer text to 511 characters.
    if (out != nullptr && out->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        *out = module != nullptr ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}

int ignore_tiff_message(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

std::optional<Image> load_tiff(const std::string &path, std::string *error) {
    std::string message;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) {
        *error = "out of memory";
        return std::nullopt;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_tiff_message, &message);
    // Warnings are discarded, so only errors reach the message returned to the caller.
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_tiff_message, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "r", options.get()));
    if (!tif) {
        *error = "not a readable TIFF image" + (message.empty() ? std::string() : ": " + message);
        return std::nullopt;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0 || static_cast<int64_t>(width) * static_cast<int64_t>(height) > kMaxImagePixels) {
        *error = "the image has " + std::to_string(width) + " x " + std::to_string(height) + " pixels; at most " +
                 std::to_string(kMaxImagePixels) + " are read";
        return std::nullopt;
    }
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // ORIENTATION_TOPLEFT puts row 0 at the top, as on the PNG path. libtiff unpacks the image
    // into packed RGBA words, and TIFFGetR takes the red byte from each.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        *error = "cannot decode the TIFF image" + (message.empty() ? std::string() : ": " + message);
        return std::nullopt;
    }
    Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(raster.size());
    for (size_t i = 0; i < raster.size(); ++i) image.pixels[i] = static_cast<uint8_t>(TIFFGetR(raster[i]));

    float resolution = 0;
    uint16_t unit = RESUNIT_INCH;
    // The resolution unit defaults to inch when the tag is absent; at 300 per inch, a pixel is
    // 25.4e6 / 300 ≈ 84667 nm. Any other unit leaves pixel_nanometres as it was.
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &resolution) == 1 && resolution > 0) {
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        if (unit == RESUNIT_INCH) image.pixel_nanometres = kNanometresPerInch / resolution;
        if (unit == RESUNIT_CENTIMETER) image.pixel_nanometres = kNanometresPerCentimetre / resolution;
    }
    return image;
}

bool is_tiff(const std::string &file) {
    if (file.size() < 4) return false;
    const std::string_view head(file.data(), 4);
    using namespace std::string_view_literals;
    return head == "II*\0"sv || head == "MM\0*"sv || head == "II+\0"sv || head == "MM\0+"sv;  // classic, BigTIFF
}

}  // namespace

std::optional<Image> load_image(const std::string &path, std::string *error) {
    std::string why;
    std::string file;
    if (!read_whole_file(path, file, &why)) {
        if (error != nullptr) *error = "cannot read \"" + path + "\": " + why;
        return std::nullopt;
    }
    std::optional<Image> image;
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A file that starts with the eight kPng bytes goes to the PNG decoder. A file shorter than
    // that goes on to the TIFF check and then to the error.
    if (file.size() >= 8 && std::memcmp(file.data(), kPng, 8) == 0) {
        image = load_png(file, &why);
    } else if (is_tiff(file)) {
        // load_tiff opens the file again by path, so the bytes already read are released first.
        file.clear();
        image = load_tiff(path, &why);
    } else {
        why = "neither a PNG nor a TIFF image";
    }
    if (!image && error != nullptr) *error = "\"" + path + "\": " + why;
    return image;
}

}  // namespace simreader
