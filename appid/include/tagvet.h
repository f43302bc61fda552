/*
 * tagvet: checks GS1 Application Identifier element strings.
 *
 * The library knows the Application Identifiers (AIs) in its table and splits
 * an element string, written either with every AI in parentheses or in the
 * transmitted form with FNC1 (byte 128) or group separator (byte 29) bytes,
 * into elements. Every finding is reported as a flag bit and every text that
 * a user sees is a numeric message id; the caller owns the texts behind the
 * ids (see tagvet-messages.txt beside the library for an English set).
 *
 * All functions use C linkage, 32-bit integers and native pointers. Nothing is
 * reported through exceptions; nothing fails: problems become flags.
 */
#ifndef TAGVET_H
#define TAGVET_H

#include <stdint.h>

#if defined(_WIN32)
#define TAGVET_API __declspec(dllexport)
#else
#define TAGVET_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Application Identifier table ----------------------------------------- */

/* Number of records in the AI table; an AI index runs from 0 to AI_COUNT - 1. */
#define AI_COUNT 126

/* One record of the AI table, as returned by AI_GetAI (owned by the library). */
typedef struct AIENTRY_T {
    const char *AI;     /* the AI digits, 2 to 4 characters, zero-terminated */
    uint8_t EXTRADIGIT; /* 1: one more digit follows the listed digits (decimal point or sequence) */
    uint8_t MINLEN;     /* fewest data characters (0: no minimum) */
    uint8_t MAXLEN;     /* most data characters */
    uint8_t ALPHA;      /* 1: data characters need not be digits */
    int32_t CHECKDIGIT; /* 1: the main number ends in a GS1 modulo-10 check digit */
    int32_t TITLEID;    /* message id of the AI's name */
    int32_t INFOID;     /* message id of an explanatory note, 0 for none */
} AIENTRY_T;

/* ---- Analysis flags (AIRESULT_T.FLAGS) ------------------------------------- */

#define AI_FLAG_UNKNOWN_DATA 0x00000001u    /* data that does not start with a known AI */
#define AI_FLAG_OBSOLETE 0x00000002u        /* obsolete AI (22, 23) */
#define AI_FLAG_SEPARATOR 0x00000004u       /* separator as last byte, or a lone FNC1 where an element should begin */
#define AI_FLAG_NO_LEADING_0 0x00000008u    /* 8003 or 8102 data not starting with "0" */
#define AI_FLAG_TOO_SHORT 0x00000010u       /* data too short, incomplete AI, or a length rule of 8008/423 broken */
#define AI_FLAG_CHECK_DIGIT 0x00000020u     /* wrong check digit */
#define AI_FLAG_BAD_CHARACTER 0x00000040u   /* character not allowed here */
#define AI_FLAG_RESERVED_80 0x00000080u     /* never set by the analysis */
#define AI_FLAG_BAD_DAY 0x00000100u         /* day outside the month */
#define AI_FLAG_BAD_MONTH 0x00000200u       /* month outside 1-12 */
#define AI_FLAG_DATE_PASSED 0x00000400u     /* best-before or expiry date already passed */
#define AI_FLAG_DATE_FUTURE 0x00000800u     /* production or packaging date not yet reached */
#define AI_FLAG_BAD_HOUR 0x00001000u        /* hour above 23 */
#define AI_FLAG_BAD_MINUTE 0x00002000u      /* minute above 59 */
#define AI_FLAG_BAD_SECOND 0x00004000u      /* second above 59 */
#define AI_FLAG_PARENTHESES 0x00008000u     /* the AI was written in parentheses */
#define AI_FLAG_BAD_COUNTRY 0x00010000u     /* unknown ISO 3166 country code */
#define AI_FLAG_BAD_CURRENCY 0x00020000u    /* unknown ISO 4217 currency code */
#define AI_FLAG_FIXED_AFTER 0x00040000u     /* predefined-length AI placed after variable-length AIs */
#define AI_FLAG_VARIABLE_FIRST 0x00080000u  /* variable-length AI placed before a predefined-length AI */
#define AI_FLAG_RESERVED_100000 0x00100000u /* never set by the analysis */
#define AI_FLAG_NO_SEPARATOR 0x00200000u    /* variable-length data at its maximum not followed by a separator */
#define AI_FLAG_CONFLICT 0x00400000u        /* AIs that must not appear together */
#define AI_FLAG_GS_FOR_FNC1 0x01000000u     /* group separator used where FNC1 is expected */

/* Flags that only warn (AI_GetErr gives 1 when no other flag is set). */
#define AI_WARNING_MASK 0x010C0802u

/* Options for AI_AnalyseStart (ORed into a library-wide option word that is never cleared). */
#define AI_OPT_NO_FIXED_AFTER 0x00040000u    /* never report AI_FLAG_FIXED_AFTER */
#define AI_OPT_NO_VARIABLE_FIRST 0x00080000u /* never report AI_FLAG_VARIABLE_FIRST */

/* ---- Sub-field check kinds (AIFIELD_T.CHECKKIND) --------------------------- */

#define AI_CHECK_NONE 0
#define AI_CHECK_MEASURE 1
#define AI_CHECK_DECIMAL 2 /* fixed six digits, decimal places from the extra digit */
#define AI_CHECK_AMOUNT 3  /* variable length, decimal places from the extra digit */
#define AI_CHECK_DATE 4
#define AI_CHECK_TIME 5
#define AI_CHECK_COUNTRY 6  /* ISO 3166 numeric code, EXTRA = country id */
#define AI_CHECK_CURRENCY 7 /* ISO 4217 numeric code, EXTRA = currency id */
#define AI_CHECK_WINDING 8
#define AI_CHECK_SPLICES 9

/* ---- Analysis records ------------------------------------------------------- */

/* One element of an analysed string. */
typedef struct AIRESULT_T {
    int32_t AIINDEX;  /* index in the AI table; -1 for unknown data and a lone separator */
    int32_t ROW;      /* row in the sub-field structure table (0 to 12), -1 when none */
    uint32_t FLAGS;   /* AI_FLAG_* remarks */
    int32_t START;    /* input offset of the element's first character (its "(" when written) */
    uint8_t AILEN;    /* characters of the AI part as written: parentheses, digits, extra digit */
    uint8_t HASVALUE; /* 1 when VALUE holds a decoded decimal value */
    uint8_t DATALEN;  /* data characters read (at most 255) */
    uint8_t CDFLAG;   /* the AI table's check-digit flag */
    char CDREAD;      /* check character as read; "0" when not checked */
    char CDCALC;      /* computed check digit; "0" when not checked */
    double VALUE;     /* decimal value (check kinds 2 and 3), else 0 */
    int32_t END;      /* input offset just after the element, a consumed separator included */
    int32_t OUTSTART; /* index in the output text of the element's first character */
    int32_t OUTEND;   /* index just after the element's last character in the output text */
} AIRESULT_T;

/* One sub-field of an element's data. */
typedef struct AIFIELD_T {
    uint8_t OFFSET;    /* offset in the data */
    uint8_t LENGTH;    /* length in the data */
    uint8_t ALPHA;     /* 1: alphanumeric, 0: digits only */
    uint8_t CHECKKIND; /* AI_CHECK_* */
    uint8_t FIXED;     /* 1: fixed length */
    int32_t MSGID;     /* message id of the sub-field's title */
    int32_t EXTRA;     /* country id or currency id found, else 0 */
} AIFIELD_T;

/* Number of AIFIELD_T entries the library allocates for a record whose
 * FIELDS pointer is null. */
#define AI_FIELDS_ALLOC 5

/* How an element's data divides into sub-fields. */
typedef struct AIFIELDS_T {
    char AI[5];        /* the AI as written, extra digit included, zero-terminated */
    uint8_t COUNT;     /* sub-field entries in use */
    AIFIELD_T *FIELDS; /* entries; when null, the library allocates AI_FIELDS_ALLOC
                          entries with malloc and stores the pointer here. The caller
                          keeps it, may reuse it, and releases it with free(). */
} AIFIELDS_T;

/* ---- Table and lookup functions --------------------------------------------- */

/* Does nothing; present for callers that initialise the library. */
TAGVET_API void AI_Init(void);

/* 1 when the first two characters of the AI text are a predefined-length prefix, else 0. */
TAGVET_API int32_t AI_IsFixLen(const char *ai);

/* Message id of the first flag set (see the AI_FLAG_* order); 1509 for none, 1701 when
 * no known flag is set. */
TAGVET_API int32_t AI_GetErrMsgID(uint32_t flags);

/* Severity of a flag set: 0 none, 1 warning (only flags of AI_WARNING_MASK), 2 error. */
TAGVET_API int32_t AI_GetErr(uint32_t flags);

/* Title message id of AI table record index; 1113 when index is out of range. */
TAGVET_API int32_t AI_GetAITitleID(int32_t index);

/* Note message id of AI table record index; 0 for none or when out of range. */
TAGVET_API int32_t AI_GetAIInfoID(int32_t index);

/* AI table record index (read-only), or null when index is outside 0 to 125. */
TAGVET_API const AIENTRY_T *AI_GetAI(int32_t index);

/* Message id of an AI 8001 winding-direction digit: 1601 "0", 1602 "1", 1603 "9", else 1722. */
TAGVET_API int32_t AI_GetWindDir(char c);

/* Number of splices of an AI 8001 splices digit: 0 to 8, else -1. */
TAGVET_API int32_t AI_GetNumOfSpl(char c);

/* ---- Element-string analysis ------------------------------------------------- */

/*
 * Analyses data[position .. length) and fills results[count ..] and fields[count ..],
 * one record per element, and writes the normalised text (every AI in parentheses)
 * into out from byte out_position on. out is length-prefixed: out[0] holds the text
 * length and the text starts at out[1]; output indices in the records count from 0
 * at out[1]. Returns the number of records filled, count included.
 *
 * The caller sizes the arrays: results and fields need one record per element
 * (one per input byte plus one is always enough). out needs 256 bytes: the text is
 * cut at 255 characters, since its length byte cannot hold more; nothing is ever
 * written past out[255], and OUTSTART/OUTEND are limited to 255.
 */
TAGVET_API int32_t AI_Analyse(const char *data, int32_t position, int32_t length, AIRESULT_T *results,
                              AIFIELDS_T *fields, int32_t count, unsigned char *out, int32_t out_position);

/* ORs options (AI_OPT_*) into the option word and analyses the whole zero-terminated
 * string data from record 0 and output byte 1. */
TAGVET_API int32_t AI_AnalyseStart(const char *data, AIRESULT_T *results, AIFIELDS_T *fields, unsigned char *out,
                                   uint32_t options);

#ifdef __cplusplus
}
#endif

#endif /* TAGVET_H */
