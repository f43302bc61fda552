// Stored scan files: a container written as text and read back into the
// engine's container (mervo_save, mervo_savepsp, mervo_load).
#pragma once

#include <cstdint>

#include "mervo.h"

namespace tarnix {

// Results of mervo_load.
enum LoadResult : int32_t {
    kLoadOk = 0,
    kLoadNoFile = -1,  // no engine container, no file, or the first line is not "!?"
    kLoadBadMagic = -2,
    kLoadBadContainer = -3,   // psp= line, including the refusals below
    kLoadBadScanHeader = -5,  // "[sip%d]" missing or misnumbered
    kLoadBadBarcode = -6,
    kLoadBadProfile = -7,
    kLoadBadTraditional = -8,
    kLoadBadAnsi = -9,
    kLoadBadScanSummary = -10,
    kLoadBadReader = -11,
    kLoadBadSummary = -12,  // the container's overall summary
    kLoadLongVersion = -99,
    kLoadExtraTooBig = -101,
};

// Limits a stored file must keep to. A file beyond them is refused with the
// result of the section that holds the count, before anything is written
// past a record's buffer.
inline constexpr int32_t kMaxStoredSlots = 1024;                  // slots a load may grow the container to
inline constexpr int32_t kMaxStoredSamples = 1 << 20;             // samples in one stored profile
inline constexpr int32_t kMaxStoredElements = MERVO_BARSIZE - 1;  // BC (BC + 1 widths)
inline constexpr int32_t kMaxStoredCodewords = MERVO_RAWSIZE - 1;
inline constexpr int32_t kMaxStoredChars = MERVO_CHARSIZE;  // CC of TRADSCAN_T and ANSISCAN_T

// Writes a container; 0, or -1 when the container is unusable or the file
// cannot be written completely.
int32_t save_container(const POLYSCAN_T &p, const char *path, int32_t extra_length, const char *extra);

// Reads a file into the engine's container; one of LoadResult. Does not touch
// the plug-in result list (mervo_load does).
int32_t load_container(POLYSCAN_T &p, const char *path, int32_t *extra_length, char *extra);

}  // namespace tarnix
