// Images of printed symbols (PNG and TIFF) as the reader's light sees them.
#ifndef SIMREADER_IMAGE_H
#define SIMREADER_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simreader {

struct Image {
    int width = 0;
    int height = 0;
    // One value per pixel, row by row from the top: the red channel of a
    // colour image (the reader's light is red), the grey value of a grey
    // one; 0 black, 255 white.
    std::vector<uint8_t> pixels;
    // Width of a pixel on the print, from the file's resolution; 0 when the
    // file does not say.
    double pixel_nanometres = 0.0;

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// The largest image accepted, in pixels.
inline constexpr int64_t kMaxImagePixels = 16 * 1024 * 1024;

// Reads a PNG or TIFF file (told apart by their signatures). No value, and
// *error, when the file cannot be read, is of another kind, or is empty or
// larger than kMaxImagePixels.
std::optional<Image> load_image(const std::string &path, std::string *error);

}  // namespace simreader

#endif
