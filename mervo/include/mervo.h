/*
 * mervo.h - the exported interface of the tarnix analysis engine.
 *
 * A host initialises the engine with a configuration file and four callbacks,
 * feeds it reader samples (mervo_inch / mervo_inwd) or stored scan files
 * (mervo_load), and reads the results straight out of the engine's container
 * (mervo_data). Every record below crosses the library boundary unchanged:
 * field order and field widths are part of the interface.
 */
#ifndef MERVO_H
#define MERVO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(MERVO_BUILDING_LIBRARY)
#define MERVO_API __attribute__((visibility("default")))
#else
#define MERVO_API
#endif

/* ---- Interface constants ---------------------------------------------- */

/* Enumeration constants rather than macros: MAXSCANS is also the name of a
   POLYSCAN_T field. */
enum {
    CODESIZE = 48,       /* most symbol characters in one decode */
    DATASIZE = 384,      /* elements the interface declaration of BARS covers */
    ABUFSIZE = 8192,     /* samples in a scan profile and in the sample ring */
    MAXSCANS = 10,       /* scans a caller may keep in the engine's container */
    TIMERDIV = 32,       /* default timer ticks per sample */
    VERSIONLENGTH = 256, /* bytes of the VERSION text buffer */
    CDNOCHK = 65534,     /* check digit neither read nor computed */
    MAX_CDFUNC = 2,      /* check-digit methods per symbology */

    /* Buffer capacities the engine allocates and callers may index up to. */
    MERVO_RAWSIZE = 100,  /* RAW words: count + 99 values */
    MERVO_TEXTSIZE = 100, /* COOKED bytes: length + 99 characters */
    MERVO_BARSIZE = 1024, /* BARS widths, BIP element records */
    MERVO_CHARSIZE = 100  /* CGP and CIP character records */
};
#define BADCHAR 0xFFFFFFFFu /* value of an undecodable character */

/* ---- Enumerations ------------------------------------------------------- */

typedef enum SYMB_E {
    NOSYMB = -1,
    EAN = 0,
    C39 = 1,
    ITF = 2,
    CBAR = 3,
    C128 = 4,
    RSS = 5,
    MSI = 6,
    C93 = 7,
    MAXSYMB = 8
} SYMB_E;

typedef enum MVAL_E {
    MARGIN_OK = 0,
    MARGIN_NOCHK = 1,
    MARGIN_BAD = 2,
    MARGIN_TIMEOUT = 3,
    MARGIN_DODGY = 4,
    MARGIN_UNKNOWN = 5
} MVAL_E;

typedef enum TREADERTYPE {
    RTUNKNOWN = 0,
    RTWAND = 1,
    RTCCD = 2,
    RTLASER = 3
} TREADERTYPE;

typedef enum TMOTIVEPOWER {
    MPUNKNOWN = 0,
    MPHAND = 1,
    MPHANDCLOCKED = 2,
    MPCLOCKED = 3,
    MPMOTOR = 4
} TMOTIVEPOWER;

/* BARCODE_T.FLAGS */
#define BARCODE_FORWARDS 1
#define BARCODE_REVERSED 2 /* symbol read right to left */
#define BARCODE_LMDARK 4   /* the leading margin element is dark */
#define BARCODE_NEGATIVE 8 /* symbol printed light on dark */

/* BARCODE_T.ERRMASK bits */
#define ERRMASK_OK 0x0u
#define ERRMASK_ETOOSHORT 0x1u
#define ERRMASK_ESUBOPTIMALPACK 0x2u
#define ERRMASK_EPARITY 0x8u
#define ERRMASK_ENDIGIT 0x10u
#define ERRMASK_EUADDON 0x20u
#define ERRMASK_EADDLEN 0x40u
#define ERRMASK_ENOCHARS 0x80u
#define ERRMASK_EBADCHAR 0x100u
#define ERRMASK_ESTART 0x200u
#define ERRMASK_ESTOP 0x400u
#define ERRMASK_BADSTART 0x800u
#define ERRMASK_EBADCENTRE 0x1000u
#define ERRMASK_EBADSTOP 0x2000u
#define ERRMASK_EADDELIM 0x4000u
#define ERRMASK_EUSS 0x8000u
#define ERRMASK_ESTRUCT 0x10000u
#define ERRMASK_ENOCODE 0x20000u
#define ERRMASK_EDECFAIL 0x40000u
#define ERRMASK_CD 0x80000u
#define ERRMASK_BADCHAR 0x100000u
#define ERRMASK_FORMAT 0x200000u
#define ERRMASK_MARGIN 0x400000u
#define ERRMASK_SYMB 0x800000u
#define ERRMASK_MISMATCH 0x1000000u
#define ERRMASK_REFFAIL 0x2000000u
#define ERRMASK_NEGATIVE 0x4000000u
#define ERRMASK_WAVELENGTH 0x8000000u
#define ERRMASK_NODECODE 0x10000000u
#define ERRMASK_GLOBTHRESH 0x20000000u
#define ERRMASK_TLM 0x40000000u
#define ERRMASK_UNKNOWN 0x80000000u

/* Decode error codes (mervo_errmsg gives their texts) */
#define EPARITY (-200)
#define ENDIGIT (-199)
#define EUADDON (-195)
#define EADDLEN (-194)
#define ENOCHARS (-193)
#define EBADCHAR (-192)
#define ESTART (-191)
#define ESTOP (-190)
#define BADSTART (-189)
#define EBADCENTRE (-188)
#define EBADSTOP (-187)
#define EADDELIM (-186)
#define EUSS (-185)
#define ESTRUCT (-184)
#define ENOCODE (-183)
#define EDECFAIL (-182)
#define ETOOSHORT (-99)
#define ESUBOPTIMALPACK (-91)

/* ANSISCAN_T.STRU decode status */
enum {
    DECODEOK = 0,
    DECODECD = 1,
    DECODEBADCHAR = 2,
    DECODEBADFORMAT = 3,
    DECODEMARGIN = 4,
    DECODEBADSYMB = 5,
    DECODEMISMATCH = 6,
    DECODEREFDECODE = 7,
    DECODENEGATIVE = 8,
    DECODEWAVELENGTH = 9,
    DECODENODECODE = 10,
    DECODEELEMDET = 11,
    DECODETLM = 12,
    DECODEADDONDELIM = 13,
    DECODEUNKNOWN = 14
};

/* ---- Records ------------------------------------------------------------ */

typedef struct CHKDIGIT_T {
    int16_t CDR; /* check character as read */
    int16_t CDC; /* check character as computed */
} CHKDIGIT_T;

typedef struct BARCODE_T {
    uint16_t *BARCODE_START; /* element-ring entry where the symbol begins in reading order */
    uint16_t *BARCODE_END;   /* element-ring entry where it ends */
    uint16_t FLAGS;
    int32_t LLVERR;  /* verify result: 0 or a decode error code */
    int32_t FORMERR; /* cook result: 0 or a decode error code */
    uint16_t BC;     /* elements of the symbol */
    uint16_t *BARS;  /* [MERVO_BARSIZE] element widths in timer ticks */
    SYMB_E SYMB;
    uint32_t *RAW; /* [MERVO_RAWSIZE] RAW[0] = count, then the values */
    char *COOKED;  /* [MERVO_TEXTSIZE] byte 0 = length, then the text */
    CHKDIGIT_T CHKDIGIT[MAX_CDFUNC];
    uint32_t ERRMASK;
    int32_t DMASK; /* detection flags in force for this sweep */
    int32_t DTYPE; /* detection method that produced the sweep */
} BARCODE_T;

typedef struct ANALOGUE_T {
    int32_t ANALOGUE_START;
    int32_t ANALOGUE_COUNT;
    uint16_t *MEM; /* [SIZ] calibrated reflectance, 0 .. 65280 */
    uint32_t SIZ;
    int32_t FIRST_BAR_OFFSET;
    int32_t LAST_BAR_OFFSET;
} ANALOGUE_T;

typedef struct MARGINFO_T {
    uint16_t NOM; /* nominal quiet zone, modules */
    float MODU;   /* measured quiet zone, modules */
    uint16_t ACT; /* measured quiet zone, timer ticks */
    MVAL_E CHK;   /* verdict */
} MARGINFO_T;

typedef struct CHARGAIN_T {
    uint16_t COUNT;
    uint16_t SELEM;
    uint32_t PATT;
    uint16_t CMODS;
    float DKTOT;
    uint32_t C;
    float ACTDT;
    float ACTLT;
    uint16_t ACTSP;
    float G;
    float N;
    float Z;
} CHARGAIN_T;

typedef struct TRADSCAN_T {
    MARGINFO_T LMAR;
    MARGINFO_T RMAR;
    uint16_t CC;
    CHARGAIN_T *CGP; /* [MERVO_CHARSIZE] */
} TRADSCAN_T;

typedef struct TALLY_T {
    float A;
    uint16_t C;
} TALLY_T;

typedef struct ELEMS_T {
    TALLY_T NB;
    TALLY_T NS;
    TALLY_T WB;
    TALLY_T WS;
} ELEMS_T;

typedef struct CHARINFO_T {
    float V;
    uint32_t C;
    float *RT;
    float *TN;
    uint16_t *TI;
    float S;
    float WB;
    float RTB;
    float RTS;
    ELEMS_T A;
    float E[2][2];
} CHARINFO_T;

typedef struct BARINFO_T {
    int32_t START;
    float WIDTH;
    uint16_t PEAK;
    uint16_t INFLECTION;
    uint16_t ERN;
    int32_t PEAKPOS;
} BARINFO_T;

typedef struct ANSISCAN_T {
    uint16_t STRU;   /* decode status 0 .. 14 */
    uint16_t CC;     /* characters measured */
    CHARINFO_T *CIP; /* [MERVO_CHARSIZE] */
    uint16_t BC;     /* elements measured */
    BARINFO_T *BIP;  /* [MERVO_BARSIZE] */
} ANSISCAN_T;

typedef struct TRADINFO_T {
    float GAIN;
    float WNR;
    float Z;
    float PCS;
    float TOL;
    float NBW;
    float PCSMIN;
} TRADINFO_T;

typedef struct ANSIINFO_T {
    uint16_t RMIN;
    uint16_t RMAX;
    uint16_t SC;
    uint16_t EC;
    uint16_t TH;
    float MODULATION;
    float DEF;
    float DEC;
    float N;
    float G;
    float Z;
    float S;
} ANSIINFO_T;

typedef struct ANSIPARM_T {
    float RMIN;
    float SYMBOLCONTRAST;
    float EDGECONTRAST;
    float MODULATION;
    float DECODABILITY;
    float DEFECTS;
    float DECODE;
    float OVERALL;
} ANSIPARM_T;

typedef struct CODEINFO_T {
    SYMB_E *SYMP;
    uint32_t *RAW;
    char *COOKED;
    CHKDIGIT_T *CDP; /* [MAX_CDFUNC] */
    TRADINFO_T *TIP;
    ANSIINFO_T *AIP;
    ANSIPARM_T *APP;
    float UNITSIZE;    /* nanometres per timer tick */
    uint16_t APERTURE; /* effective measuring aperture */
} CODEINFO_T;

/* Packed on 2-byte boundaries: every field already starts on an even offset
   (the 32-bit enumerations follow a 16-bit field without a gap), and the
   record is 301 bytes with no tail padding, which is what packing to 1 byte
   gives with the same offsets. */
#pragma pack(push, 1)
typedef struct TNEWREADERINFO {
    uint16_t SERIALNUMBER;
    uint16_t FIRMWAREVERS;
    uint16_t PROGCHECKSUM;
    uint16_t BOOTCHECKSUM;
    uint16_t RESOLUTION; /* the reader's own aperture, micrometres */
    uint16_t WAVELENGTH;
    int32_t SIZEOFSAMPLE; /* nanometres of symbol per sample */
    uint16_t NUMOFSAMPLES;
    TREADERTYPE READERTYPE;
    TMOTIVEPOWER MOTIVEPOWER;
    uint16_t CALMIN;
    uint16_t CALMAX;
    uint16_t ADMIN;
    uint16_t ADMAX;
    uint16_t GIVENZ;
    int32_t LASTCAL;
    int32_t FACTORYCALWHEN;
    char FACTORYCALUSER[257];
} TNEWREADERINFO;
#pragma pack(pop)

typedef TNEWREADERINFO *TREADERINFOPTR;

typedef struct SCANINFO_T {
    BARCODE_T *BCP;
    ANALOGUE_T *ANP;
    TRADSCAN_T *TSP;
    ANSISCAN_T *ASP;
    CODEINFO_T *COP;
    uint16_t ROW; /* decode group; 65535 until averaged */
} SCANINFO_T;

typedef struct POLYSCAN_T {
    uint16_t MAXSCANS; /* slots allocated */
    uint16_t NUMSCANS; /* valid scans, slots 0 .. NUMSCANS-1 */
    uint16_t SCANUPTO; /* scans the caller wants kept */
    SCANINFO_T *SIP;   /* [MAXSCANS] */
    uint16_t NOUNIQUE; /* distinct decodes among the scans */
    CODEINFO_T *AVGE;  /* [MAXSCANS+1]: 0 overall, 1+g decode group g */
    int32_t WHEN;      /* seconds since 1970 UTC of the last appended scan */
    TNEWREADERINFO *READER;
    char *VERSION; /* [VERSIONLENGTH] */
} POLYSCAN_T;

/* ---- Host callbacks ----------------------------------------------------- */

/* A sweep decoded (or accepted as a misscan): return the reader information
   to store with the scan, or null to discard the sweep. */
typedef TREADERINFOPTR (*DECODE_T)(BARCODE_T *BARCODE);
/* The scan is analysed: 0 appends it, anything else drops it. VERSION is
   the container's emptied version buffer for the host to name itself in. */
typedef int32_t (*ANALYSE_T)(char *VERSION);
/* The scan is appended and averaged: 0 keeps it, anything else removes it. */
typedef int32_t (*AVERAGE_T)(int32_t MISMATCH);
/* A sweep ended undecoded with a reference decode: nonzero keeps it. */
typedef int32_t (*MISSCAN_T)(BARCODE_T *BARCODE);

/* ---- Exports ------------------------------------------------------------ */

/* Lifecycle */
MERVO_API int32_t mervo_init(const char *inifile, DECODE_T decode, ANALYSE_T analyse, AVERAGE_T average,
                             MISSCAN_T misscan);
MERVO_API int32_t mervo_readini(const char *inifile);
MERVO_API POLYSCAN_T *mervo_data(void);
MERVO_API int32_t mervo_thaw(void);
MERVO_API const char *mervo_errmsg(int32_t code);

/* Containers */
MERVO_API POLYSCAN_T *mervo_newpolyscan(int32_t n);
MERVO_API void mervo_freepolyscan(POLYSCAN_T *p);
MERVO_API void mervo_copyscaninfo(SCANINFO_T *dst, SCANINFO_T *src);
MERVO_API int32_t mervo_scanupto(int32_t n);
MERVO_API int32_t mervo_delscan(int32_t i);
MERVO_API int32_t mervo_clear(void);

/* Sample input */
MERVO_API int32_t mervo_inch(const uint8_t *samples, int32_t count, int32_t dflags, int32_t genspec);
MERVO_API int32_t mervo_inwd(const uint16_t *samples, int32_t count, int32_t dflags, int32_t genspec);

/* Averaging */
MERVO_API int32_t mervo_average(POLYSCAN_T *p);
MERVO_API int32_t mervo_comparescaninfo(SCANINFO_T *a, SCANINFO_T *b);

/* Stored scan files */
MERVO_API int32_t mervo_save(const char *path, int32_t extralen, const char *extra);
MERVO_API int32_t mervo_savepsp(POLYSCAN_T *p, const char *path, int32_t extralen, const char *extra);
MERVO_API int32_t mervo_load(const char *path, int32_t *extralen, char *extra);

/* Plug-ins and their results */
MERVO_API int32_t mervo_plugins_init(const char *folder, int32_t load);
MERVO_API int32_t mervo_add_plugin_result(const char *name, const char *desc, const char *output, int32_t result);
MERVO_API int32_t mervo_plugin_result(int32_t index, const char **name, const char **desc, const char **output,
                                      int32_t *result);
MERVO_API int32_t mervo_plugin_result_count(void);

#ifdef __cplusplus
}
#endif

#endif /* MERVO_H */
