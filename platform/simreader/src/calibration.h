// The reader's calibration: which raw readings stand for black and for full
// reflectance, and how a reflectance becomes the 8-bit sample the reader
// sends.
#ifndef SIMREADER_CALIBRATION_H
#define SIMREADER_CALIBRATION_H

#include <cstdint>
#include <optional>
#include <string>

namespace simreader {

struct Calibration {
    // The A/D converter's range: 8-bit samples b stand for b * 256.
    uint16_t admin = 0;
    uint16_t admax = 65280;
    // The raw readings of reflectance 0 and of full scale.
    uint16_t calmin = 0;
    uint16_t calmax = 65280;
    int32_t lastcal = -1;  // seconds since 1970 UTC, -1 when never calibrated

    // Calibrated as a host checks it: both calibration points inside the
    // converter's range.
    bool calibrated() const { return admin < calmin && calmax < admax; }

    // The sample the reader sends for `reflectance` (0 .. 65280).
    uint8_t sample(uint16_t reflectance) const;

    // The readings a reader leaves the factory with.
    static Calibration factory();
    // A reader that has never been calibrated: the calibration points are
    // the ends of the converter's range.
    static Calibration none();
};

// Reads a calibration file: section [Calibration] with keys calmin and
// calmax (raw readings, 0 .. 65280; the factory values when left out) and
// lastcal (seconds since 1970; the file's modification time when left out).
// A file that does not exist gives Calibration::none() and a note saying so;
// a file that cannot be read or holds unusable values gives no value and
// *error.
std::optional<Calibration> read_calibration(const std::string &path, std::string *error, std::string *note);

}  // namespace simreader

#endif
