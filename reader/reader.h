/*
 * reader.h - the interface of the reader driver that lectra calls.
 *
 * A host finds the readers (reader_enumerate), activates one of them
 * (reader_activate), reads its reader information (reader_info), starts it
 * (reader_start) and then polls for completed sweeps (reader_getscan) until it
 * stops it (reader_stop). While it runs, the driver delivers the reflectance
 * samples of each sweep to the host's sample callback from a thread of its
 * own: blocks of 8-bit samples, then a block of count 0 that ends the sweep.
 *
 * Hand-off: after a sweep has been delivered the driver waits. The next call
 * of reader_getscan tells it that the host is done with what the sweep
 * produced, and only then does the driver deliver the next sweep. A host that
 * feeds the samples to the analysis engine from the sample callback may
 * therefore read the engine's results on its own thread between a
 * reader_getscan that returned READER_OK and the next reader_getscan call.
 *
 * All functions return 0 on success and a negative result otherwise; none
 * of them blocks for longer than a short wait for the next sweep.
 */
#ifndef READER_H
#define READER_H

#include <stdint.h>

#include "mervo.h" /* TNEWREADERINFO */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(READER_BUILDING_LIBRARY)
#define READER_API __attribute__((visibility("default")))
#else
#define READER_API
#endif

/* ---- Results ------------------------------------------------------------ */

#define READER_OK 0
#define READER_EFAIL (-1)    /* refused: bad argument or settings, no such reader */
#define READER_ESTATE (-2)   /* called out of order (not activated, not started, already started) */
#define READER_ENOSCAN (-4)  /* no sweep completed yet: call again */
#define READER_ESTOPPED (-5) /* the reader has stopped sampling */

/* ---- Reader identifiers ------------------------------------------------- */

/* Bits 8..15 of an identifier give the kind of device, bits 0..7 its unit
   number on the bus. Verification readers are of kind 3. */
#define READER_KIND(id) (((id) >> 8) & 0xFF)
#define READER_KIND_VERIFIER 3

/* ---- Callbacks ---------------------------------------------------------- */

/* One call per reader found: its identifier, its serial number and whether
   it is present (nonzero) or only known from an earlier session. Return 0. */
typedef int32_t (*READER_ENUM_T)(int32_t ID, int32_t SERIAL, int32_t PRESENT);

/* A line of text for the operator (no line end). Return 0. */
typedef int32_t (*READER_MESSAGE_T)(const char *TEXT);

/* A block of COUNT 8-bit samples of the sweep in progress; COUNT 0 ends the
   sweep. A negative COUNT (SAMPLES null) says that the reader has stopped
   sampling: the source is exhausted or the reader failed. SAMPLES is valid
   only during the call. Called on the driver's thread. */
typedef int32_t (*READER_SAMPLE_T)(const uint8_t *SAMPLES, int32_t COUNT);

/* ---- Calls -------------------------------------------------------------- */

/* Calls CALLBACK once per reader described by the settings file INIFILE and
   returns the number of readers found (0 when none). FLAGS and RESERVED
   are 0. */
READER_API int32_t reader_enumerate(int32_t FLAGS, READER_ENUM_T CALLBACK, const char *INIFILE, int32_t RESERVED);

/* Activates reader ID with its calibration file CALIBFILE and the settings
   file INIFILE; MODE 1 (sweeps of reflectance samples) is the only mode.
   Problems are explained through MESSAGE (which may be null). 0 = active. */
READER_API int32_t reader_activate(READER_MESSAGE_T MESSAGE, const char *CALIBFILE, const char *INIFILE, int32_t ID,
                                   int32_t MODE);

/* Fills INFO with the active reader's information. */
READER_API int32_t reader_info(TNEWREADERINFO *INFO);

/* Starts sampling; SAMPLES receives the blocks of every sweep. */
READER_API int32_t reader_start(READER_SAMPLE_T SAMPLES);

/* READER_OK when a sweep has been completed and delivered since the last
   call, READER_ENOSCAN when none has yet, another negative result when the
   reader has failed or stopped. */
READER_API int32_t reader_getscan(void);

/* Stops sampling. May be called from the sample callback. */
READER_API int32_t reader_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* READER_H */
