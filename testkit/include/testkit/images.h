// testkit images: rendered symbols written as PNG and TIFF files, the way a
// scanner or camera would deliver a printed symbol, for tests of programs
// that read such images.
#ifndef TESTKIT_IMAGES_H
#define TESTKIT_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace testkit {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 1;             // 1 grey, 3 red-green-blue
    std::vector<uint8_t> pixels;  // row by row from the top, channels interleaved
    // Width of a pixel on the print; 0 writes no resolution.
    double pixel_nanometres = 0.0;
    // How a TIFF states its resolution: per inch (else per centimetre).
    bool per_inch = true;
};

// An image `height` rows high whose every row is the profile at 8 bits
// (sample / 256, rounded), one pixel per sample.
Image image_of(const Profile &profile, int height, double pixel_nanometres);

// Write the image; false and *error when it cannot be written. A PNG states
// its resolution in pixels per metre.
bool write_png(const std::string &path, const Image &image, std::string *error = nullptr);
bool write_tiff(const std::string &path, const Image &image, std::string *error = nullptr);

}  // namespace testkit

#endif  // TESTKIT_IMAGES_H
