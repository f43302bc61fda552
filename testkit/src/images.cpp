// PNG through libpng's own write calls (the simple interface cannot state a
// resolution), TIFF through libtiff.
#include "testkit/images.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

namespace testkit {

// Every row is a copy of the profile's samples in 8-bit form, so the image shows the scan line as
// vertical stripes, one column per sample.
Image image_of(const Profile &profile, int height, double pixel_nanometres) {
    Image image;
    image.width = static_cast<int>(profile.samples.size());
    image.height = height;
    image.pixel_nanometres = pixel_nanometres;
    const std::vector<std::uint8_t> row = to_8bit(profile.samples);
    for (int y = 0; y < height; ++y) image.pixels.insert(image.pixels.end(), row.begin(), row.end());
    return image;
}

namespace {

// Allows only gray or RGB, with exactly width × height × channels bytes; for example, a 100 × 4
// gray image needs 400 bytes.
bool valid(const Image &image, std::string *error) {
    const bool ok = image.width > 0 && image.height > 0 && (image.channels == 1 || image.channels == 3) &&
                    image.pixels.size() == static_cast<size_t>(image.width) * image.height * image.channels;
    if (!ok && error != nullptr) *error = "the image's size does not match its pixels";
    return ok;
}

// Kept free of C++ objects: libpng leaves it by longjmp on an error.
bool png_rows(std::FILE *f, const Image &image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Any later libpng error jumps back here, so both structs are destroyed and the write reports
    // failure.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.pixel_nanometres > 0) {
        // pHYs counts pixels per metre. A pixel of 254000 nm gives 1e9 / 254000, rounded to 3937
        // per metre, about 100 per inch.
        const auto per_metre = static_cast<png_uint_32>(std::lround(1e9 / image.pixel_nanometres));
        png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(image.width) * image.channels;
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + stride * static_cast<size_t>(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string &path, const Image &image, std::string *error) {
    if (!valid(image, error)) return false;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        if (error != nullptr) *error = "cannot create " + path;
        return false;
    }
    const bool written = png_rows(f, image);
    // The file is closed even after a failed write, and a failing close also counts as a failure,
    // because buffered bytes are written then.
    const bool closed = std::fclose(f) == 0;
    if (!(written && closed) && error != nullptr) *error = "cannot write " + path;
    return written && closed;
}

bool write_tiff(const std::string &path, const Image &image, std::string *error) {
    if (!valid(image, error)) return false;
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        if (error != nullptr) *error = "cannot create " + path;
        return false;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, image.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // With one row per strip, each scanline can be written in turn.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(1));
    if (image.pixel_nanometres > 0) {
        // This is the unit's length in nanometres. A 254000 nm pixel gives 100 per inch, or 39.37
        // per centimetre.
        const double length = image.per_inch ? 25.4e6 : 1e7;
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, image.per_inch ? RESUNIT_INCH : RESUNIT_CENTIMETER);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(length / image.pixel_nanometres));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(length / image.pixel_nanometres));
    }
    const size_t stride = static_cast<size_t>(image.width) * image.channels;
    // TIFFWriteScanline takes a non-const buffer, so each row is copied out of the const image
    // first.
    std::vector<uint8_t> line(stride);
    bool ok = true;
    for (int y = 0; y < image.height && ok; ++y) {
        std::copy(image.pixels.begin() + static_cast<std::ptrdiff_t>(stride * y),
                  image.pixels.begin() + static_cast<std::ptrdiff_t>(stride * (y + 1)), line.begin());
        // The first failing row stops the loop; TIFFClose still runs.
        ok = TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    TIFFClose(tif);
    if (!ok && error != nullptr) *error = "cannot write " + path;
    return ok;
}

}  // namespace testkit
