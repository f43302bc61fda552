// Fuzzes sample input through the exported interface with the shipped
// configuration. Each input is a little program: blocks of 8- or 16-bit
// samples with any count and any detection flags (every stored method, the
// live detectors), sweep ends, and between them mervo_thaw, mervo_scanupto,
// mervo_delscan and mervo_clear. The host's callbacks answer as the input's
// first byte says. Sanitizers catch any access outside the rings and records;
// the checks below catch results outside their ranges and a container or a
// decode left inconsistent.
//
// Input: one byte of answers, then commands, each an opcode byte and its
// operands (little-endian), until the input runs out:
//   0 samples8  flags:u16 genspec:u8 count:u16 repeat:u8 bytes...
//   1 samples16 flags:u16 genspec:u8 count:u16 repeat:u8 words...
//   2 sweep end flags:u16 genspec:u8
//   3 thaw      4 scanupto n:i8      5 delscan i:i8      6 clear
//   7 negative count flags:u16
// A block takes `count` samples from the input (fewer when it runs out),
// tiled (`repeat` mod 32) + 1 times, so that blocks longer than the sample
// ring come about; flags of 0xFFFF stand for all eight method bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mervo.h"

namespace {

void require_at(bool ok, const char *what, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, what);
    __builtin_trap();
}
#define require(x) require_at((x), #x, __LINE__)

// What the host answers; set from each input's first byte.
struct Answers {
    bool give_reader = true;
    int32_t analyse = 0;
    int32_t average = 0;
    int32_t misscan = 0;
} answers;

TNEWREADERINFO reader;

// A decode or an undecoded sweep handed to the host is whole: its text and
// values fit their buffers and its elements are a stretch of the ring.
void check_barcode(const BARCODE_T *b) {
    require(b != nullptr);
    require(b->SYMB >= NOSYMB && b->SYMB < MAXSYMB);
    require(static_cast<unsigned char>(b->COOKED[0]) < MERVO_TEXTSIZE);
    require(b->RAW[0] < MERVO_RAWSIZE);
    require(b->BARCODE_START != nullptr && b->BARCODE_END != nullptr);
    const uint16_t *lo = std::min(b->BARCODE_START, b->BARCODE_END);
    const uint16_t *hi = std::max(b->BARCODE_START, b->BARCODE_END);
    require(hi - lo < 1024);  // both point into the one element ring
}

TREADERINFOPTR on_decode(BARCODE_T *b) {
    check_barcode(b);
    return answers.give_reader ? &reader : nullptr;
}

int32_t on_analyse(char *version) {
    std::strcpy(version, "fuzz host");
    return answers.analyse;
}

int32_t on_average(int32_t mismatch) {
    require(mismatch >= 0 && mismatch <= 3);
    return answers.average;
}

int32_t on_misscan(BARCODE_T *b) {
    check_barcode(b);
    return answers.misscan;
}

// Every count in the container stays within the record it describes.
void check_container() {
    const POLYSCAN_T *p = mervo_data();
    require(p != nullptr);
    // Beside the set there is always the working slot of the next scan.
    require(p->NUMSCANS >= 0 && p->NUMSCANS <= p->SCANUPTO && p->SCANUPTO < p->MAXSCANS);
    require(std::memchr(p->VERSION, 0, VERSIONLENGTH) != nullptr);
    for (int i = 0; i < p->MAXSCANS; ++i) {
        const SCANINFO_T &s = p->SIP[i];
        require(s.BCP->BC < 1024);  // a stretch of the element ring
        require(s.BCP->RAW[0] < MERVO_RAWSIZE);
        require(static_cast<unsigned char>(s.BCP->COOKED[0]) < MERVO_TEXTSIZE);
        require(s.ANP->ANALOGUE_START >= 0 && s.ANP->ANALOGUE_COUNT >= 0);
        require(static_cast<int64_t>(s.ANP->ANALOGUE_START) + s.ANP->ANALOGUE_COUNT <= s.ANP->SIZ);
        require(s.ASP->CC <= MERVO_CHARSIZE && s.ASP->BC <= MERVO_BARSIZE);
        require(s.ASP->STRU <= DECODEUNKNOWN);
    }
}

// Reads the input front to back; past its end every read gives zeros.
struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint16_t u16() {
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (u8() << 8));
    }
    size_t left() const { return size - std::min(at, size); }
};

int32_t flags_from(Input &in) {
    const uint16_t f = in.u16();
    // All of the method bits at once is a common choice worth a short form.
    return f == 0xFFFF ? 0x1FE : f;
}

void check_inch_result(int32_t r) { require(r == 0 || r == -1); }

void samples(Input &in, bool wide) {
    const int32_t flags = flags_from(in);
    const int32_t genspec = in.u8();
    const size_t count = in.u16();
    const int repeat = in.u8() % 32;
    const size_t unit = wide ? 2 : 1;
    const size_t n = std::min(count, in.left() / unit);
    std::vector<uint8_t> block8;
    std::vector<uint16_t> block16;
    for (int r = 0; r <= repeat; ++r) {
        for (size_t k = 0; k < n; ++k) {
            const uint8_t *p = in.data + in.at + k * unit;
            if (wide)
                block16.push_back(static_cast<uint16_t>(p[0] | (p[1] << 8)));
            else
                block8.push_back(p[0]);
        }
    }
    in.at += n * unit;
    const auto total = static_cast<int32_t>(wide ? block16.size() : block8.size());
    // An empty block is handed over with no buffer at all, as a host may.
    const int32_t r = wide ? mervo_inwd(total ? block16.data() : nullptr, total, flags, genspec)
                           : mervo_inch(total ? block8.data() : nullptr, total, flags, genspec);
    // Live blocks and stored blocks answer 0 or -1; an empty block ends a
    // stored sweep and answers what its detection found.
    if (total > 0) check_inch_result(r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::memset(&reader, 0, sizeof reader);
    reader.RESOLUTION = 200;
    reader.WAVELENGTH = 660;
    reader.SIZEOFSAMPLE = 33000;
    reader.CALMAX = 65280;
    reader.ADMAX = 65280;
    if (mervo_init(SHIPPED_INI, on_decode, on_analyse, on_average, on_misscan) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    const uint8_t a = in.u8();
    answers.give_reader = (a & 1) == 0;
    answers.analyse = (a >> 1) & 1;
    answers.average = (a >> 2) & 1;
    answers.misscan = (a >> 3) & 1;
    // Each input starts from an empty container and an idle engine.
    mervo_clear();
    mervo_scanupto(10);
    mervo_inch(nullptr, 0, 0, 0);
    mervo_inch(nullptr, 0, 1, 0);
    mervo_thaw();

    while (!in.done()) {
        switch (in.u8() % 8) {
            case 0: samples(in, false); break;
            case 1: samples(in, true); break;
            case 2: {
                const int32_t flags = flags_from(in);
                mervo_inch(nullptr, 0, flags, in.u8());
                break;
            }
            case 3: mervo_thaw(); break;
            case 4: mervo_scanupto(static_cast<int8_t>(in.u8())); break;
            case 5: mervo_delscan(static_cast<int8_t>(in.u8())); break;
            case 6: mervo_clear(); break;
            default: {
                const int32_t flags = flags_from(in);
                uint8_t one = 0;
                mervo_inch(&one, -1 - in.u8(), flags, 0);
                break;
            }
        }
        check_container();
    }
    return 0;
}
