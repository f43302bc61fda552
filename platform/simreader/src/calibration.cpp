/*
 * Turns a reflectance into the reader's 8-bit sample through a linear calibration, and builds a
 * Calibration from an INI file. read_calibration starts from the factory values and lets
 * read_value replace calmin, calmax and lastcal one key at a time. It then rejects any pair that
 * does not lie strictly inside the converter's range. A file that does not exist gives none()
 * instead.
 */
#include "calibration.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "inifile/inifile.h"

namespace simreader {

uint8_t Calibration::sample(uint16_t reflectance) const {
    const double span = static_cast<double>(calmax) - calmin;
    const double range = static_cast<double>(admax) - admin;
    // Reflectance maps linearly onto calmin..calmax. With factory values, 0, 32640 and 65280 give
    // 1280, 32000 and 62720, which are samples 5, 125 and 245 after dividing by 256. A zero
    // converter range holds every reading at calmin.
    const double reading = calmin + reflectance * (range > 0 ? span / range : 0.0);
    const double b = std::round(reading / 256.0);
    return static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
}

Calibration Calibration::factory() {
    Calibration c;
    c.calmin = 5 * 256;    // black reads as 5
    c.calmax = 245 * 256;  // full reflectance reads as 245
    return c;
}

Calibration Calibration::none() { return Calibration{}; }

namespace {

bool read_value(const inifile::IniFile &ini, const char *key, long long low, long long high, long long &out,
                std::string *error) {
    if (!ini.has("Calibration", key)) return true;
    const std::string text = ini.get("Calibration", key);
    char *end = nullptr;
    errno = 0;
    // Base 0 lets strtoll accept 0x hexadecimal and leading-zero octal as well as decimal; end and
    // errno then catch trailing text and overflow.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < low || v > high) {
        if (error != nullptr)
            *error = std::string("[Calibration] ") + key + ": \"" + text + "\" is not a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    out = v;
    return true;
}

}  // namespace

std::optional<Calibration> read_calibration(const std::string &path, std::string *error, std::string *note) {
    struct stat st {};
    // Only a file that does not exist counts as uncalibrated; other stat failures fall through to
    // load, which reports them as an error.
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        if (note != nullptr) *note = "no calibration file \"" + path + "\": the reader has not been calibrated";
        return Calibration::none();
    }
    std::string why;
    const std::optional<inifile::IniFile> ini = inifile::IniFile::load(path, &why);
    if (!ini) {
        if (error != nullptr) *error = "cannot read the calibration file \"" + path + "\": " + why;
        return std::nullopt;
    }
    Calibration c = Calibration::factory();
    long long calmin = c.calmin;
    long long calmax = c.calmax;
    // When the lastcal key is absent, the file's modification time stands as the calibration time.
    long long lastcal = static_cast<long long>(st.st_mtime);
    if (!read_value(*ini, "calmin", 0, 65280, calmin, error) || !read_value(*ini, "calmax", 0, 65280, calmax, error) ||
        !read_value(*ini, "lastcal", INT32_MIN, INT32_MAX, lastcal, error))
        return std::nullopt;
    c.calmin = static_cast<uint16_t>(calmin);
    c.calmax = static_cast<uint16_t>(calmax);
    // read_value already bounds a value read from the file, but the default taken from st_mtime
    // can exceed 32 bits, so it is clamped.
    c.lastcal = static_cast<int32_t>(lastcal > INT32_MAX ? INT32_MAX : lastcal);
    // This check is stricter than read_value's bounds. A calmin of 0 or a calmax of 65280 passes
    // per key but is rejected here, as is a calmin that is not below calmax.
    if (!(c.admin < c.calmin && c.calmin < c.calmax && c.calmax < c.admax)) {
        if (error != nullptr)
            *error = "calibration file \"" + path + "\": calmin " + std::to_string(c.calmin) + " and calmax " +
                     std::to_string(c.calmax) + " must lie in order strictly between 0 and 65280";
        return std::nullopt;
    }
    return c;
}

}  // namespace simreader
