#include "verifier.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "desktop.h"
#include "inifile/inifile.h"
#include "mervo.h"
#include "reader.h"

namespace lectra {
namespace {

// ---- The run's constants ------------------------------------------------------

constexpr int kLead = 1;         // sweeps dropped at each end of a run
constexpr int kMissLimit = 5;    // consecutive sweeps that may fail to continue a run
constexpr int kMinRun = 10;      // sweeps a run ended by misses must keep
constexpr int kMaxCount = 50;    // sweeps a run may count
constexpr int kOwnSlots = 51;    // slots of the containers lectra fills itself
constexpr int kEngineSlots = 2;  // scans the engine keeps: the run's first and the newest
static_assert(kMaxCount - kLead - 1 < kOwnSlots, "every counted sweep has a slot");

// ---- State shared with the callbacks -------------------------------------------
//
// The engine calls the decode, analyse, average and misscan callbacks from
// inside mervo_inch, that is on the reader driver's thread. The driver hands
// each sweep over before reader_getscan reports it (reader.h), so what they
// write here is read safely by the main thread after that report.

TNEWREADERINFO reader_info_kept{};  // the engine keeps a pointer to it
bool reader_chosen = false;
int32_t reader_id = 0;
bool last_average_agreed = false;  // the latest averaging found no DataBar mismatch

int32_t on_reader_found(int32_t id, int32_t, int32_t present) {
    if (!reader_chosen && READER_KIND(id) == READER_KIND_VERIFIER && present != 0) {
        reader_chosen = true;
        reader_id = id;
    }
    return 0;
}

int32_t on_message(const char *text) {
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
    return 0;
}

int32_t on_samples(const uint8_t *block, int32_t count) {
    if (count < 0) {
        reader_stop();
        return 0;
    }
    return mervo_inch(block, count, 0, 1);
}

TREADERINFOPTR on_decode(BARCODE_T *) { return &reader_info_kept; }

int32_t on_analyse(char *version) {
    std::snprintf(version, VERSIONLENGTH, "%.255s", "lectra");
    return 0;
}

int32_t on_average(int32_t mismatch) {
    last_average_agreed = (mismatch & 2) == 0;
    return 0;
}

int32_t on_misscan(BARCODE_T *) { return 1; }

std::string format(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

bool file_exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- Codewords -------------------------------------------------------------------

// The codewords of a sweep: the count, then up to CODESIZE codewords.
struct Codewords {
    std::array<uint32_t, CODESIZE + 1> word{};

    static Codewords of(const uint32_t *raw) {
        Codewords c;
        // A decode never holds more than CODESIZE codewords; a larger count
        // is held to what fits, so the comparison stays inside the array.
        const uint32_t count = std::min<uint32_t>(raw[0], CODESIZE);
        c.word[0] = count;
        std::copy(raw + 1, raw + 1 + count, c.word.begin() + 1);
        return c;
    }

    // Equal when this one holds codewords and the count and every codeword
    // agree; codewords without a count equal nothing.
    bool equals(const Codewords &other) const {
        if (word[0] == 0) return false;
        return std::equal(word.begin(), word.begin() + 1 + word[0], other.word.begin());
    }
};

Codewords codewords_of(const SCANINFO_T &scan) { return Codewords::of(scan.COP->RAW); }

// ---- Containers ------------------------------------------------------------------

struct ContainerFree {
    void operator()(POLYSCAN_T *p) const { mervo_freepolyscan(p); }
};
using Container = std::unique_ptr<POLYSCAN_T, ContainerFree>;

Container new_container() {
    Container c(mervo_newpolyscan(kOwnSlots));
    *c->READER = reader_info_kept;
    return c;
}

// The set-wide values that come with a run's first scan.
void copy_set_values(POLYSCAN_T &to, const POLYSCAN_T &from) {
    to.AVGE[0].APERTURE = from.AVGE[0].APERTURE;
    to.WHEN = from.WHEN;
    const size_t n = strnlen(from.VERSION, VERSIONLENGTH - 1);
    std::memcpy(to.VERSION, from.VERSION, n);
    to.VERSION[n] = '\0';
}

// ---- The run ---------------------------------------------------------------------

enum class Append {
    GoesOn,
    Full
};

enum class Finish {
    Saved,
    NotSaved,  // the file could not be written
    Empty      // nothing would be kept: the run starts over
};

class Run {
  public:
    Run() : own_(new_container()) {}

    int count() const { return count_; }
    int misses() const { return misses_; }
    void miss() { ++misses_; }
    void continued() { misses_ = 0; }

    void restart() {
        count_ = 0;
        misses_ = 0;
        mervo_scanupto(1);
    }

    // Counts the engine's newest scan into the run. The first sweep of a run
    // is not kept; from the second on, slot k of the own container holds
    // the (k + 2)-th sweep. The engine keeps the run's first kept scan and
    // the newest, so that its averaging compares the two.
    Append append() {
        if (count_ >= kMaxCount) {
            mervo_scanupto(1);
            mervo_scanupto(kEngineSlots);
            return Append::Full;
        }
        ++count_;
        if (count_ <= kLead) {
            mervo_clear();
            return Append::GoesOn;
        }
        POLYSCAN_T *engine = mervo_data();
        mervo_copyscaninfo(&own_->SIP[count_ - kLead - 1], &engine->SIP[engine->NUMSCANS - 1]);
        if (count_ == kLead + 1) {
            copy_set_values(*own_, *engine);
        } else {
            mervo_scanupto(1);
        }
        mervo_scanupto(kEngineSlots);
        return Append::GoesOn;
    }

    // Keeps the first n sweeps, splits them when the run drifted from one
    // decode to another, averages and saves them.
    Finish finish(int n, const std::string &path, std::string &message) {
        if (n <= 0) return Finish::Empty;
        own_->NUMSCANS = static_cast<uint16_t>(n);
        own_->SCANUPTO = static_cast<uint16_t>(n);
        POLYSCAN_T *kept = own_.get();
        Container split;
        const SCANINFO_T *slot = own_->SIP;
        if (!codewords_of(slot[0]).equals(codewords_of(slot[n - 1]))) {
            // Keep the sweeps up to the last one that reads like the first,
            // and from the first one that reads like the last, each without
            // the lead sweep next to the change.
            int a = 0;
            int b = n - 1;
            for (int i = 0; i < n; ++i)
                if (codewords_of(slot[i]).equals(codewords_of(slot[0]))) a = i;
            for (int i = n - 1; i >= 0; --i)
                if (codewords_of(slot[i]).equals(codewords_of(slot[n - 1]))) b = i;
            split = new_container();
            int copied = 0;
            auto take = [&](int i) {
                if (copied == 0) copy_set_values(*split, *own_);
                mervo_copyscaninfo(&split->SIP[copied++], &own_->SIP[i]);
            };
            for (int i = 0; i <= a - kLead; ++i) take(i);
            // When the two decodes interleave, the second part starts after
            // the first, so that no sweep is taken twice and the copies never
            // outnumber the n sweeps.
            for (int i = std::max(b + kLead, a - kLead + 1); i <= n - 1; ++i) take(i);
            if (copied == 0) return Finish::Empty;
            split->NUMSCANS = static_cast<uint16_t>(copied);
            split->SCANUPTO = static_cast<uint16_t>(copied);
            kept = split.get();
        }
        mervo_average(kept);
        const int32_t saved = mervo_savepsp(kept, path.c_str(), 0, nullptr);
        mervo_clear();
        if (saved != 0) {
            message = format("Could not save the scans to %s", path.c_str());
            return Finish::NotSaved;
        }
        return Finish::Saved;
    }

  private:
    Container own_;
    int count_ = 0;
    int misses_ = 0;
};

}  // namespace

bool TVerifier::initialise() {
    const std::string folder = config_folder() + "/Zanmor/Verifier/";
    const std::string reader_ini = folder + "reader.ini";
    const std::optional<inifile::IniFile> settings = inifile::IniFile::load(folder + "verifier.ini");
    auto setting = [&](const char *key) { return settings ? settings->get("Application", key) : std::string(); };

    const std::string calibration = setting("CalibFile");
    const std::string online = program_folder() + "/online_mervo.ini";
    const std::string engine_ini = file_exists(online) ? online : setting("DecodeConfig");
    if (calibration.empty()) {
        message_ = "Could not retrieve calibration file!";
        return false;
    }
    reader_chosen = false;
    if (reader_enumerate(0, on_reader_found, reader_ini.c_str(), 0) < 1 || !reader_chosen) {
        message_ = "Reader not found!";
        return false;
    }
    if (reader_activate(on_message, calibration.c_str(), reader_ini.c_str(), reader_id, 1) != 0) {
        message_ = "Could not activate reader!";
        return false;
    }
    const bool described = reader_info(&reader_info_kept) == 0;
    if (mervo_init(engine_ini.c_str(), on_decode, on_analyse, on_average, on_misscan) != 0) {
        reader_stop();
        message_ = "Could not initialise core code!";
        return false;
    }
    mervo_scanupto(1);
    const TNEWREADERINFO &r = reader_info_kept;
    if (!(r.ADMIN < r.CALMIN && r.CALMAX < r.ADMAX)) {
        reader_stop();
        message_ = "Reader has not been calibrated!";
        return false;
    }
    reader_start(on_samples);
    message_ = format("Reader %.4x activated", described ? r.SERIALNUMBER : 0u);
    return true;
}

bool TVerifier::take_scans(const std::string &path) {
    mervo_clear();
    mervo_scanupto(1);
    Run run;
    // The previous sweep's decode; symbology MAXSYMB matches no decode.
    Codewords reference;
    SYMB_E reference_symbology = MAXSYMB;
    while (true) {
        const int32_t r = reader_getscan();
        if (r == READER_ENOSCAN) continue;
        if (r != READER_OK) {
            message_ = format("Scan failure (%d)", r);
            return false;
        }
        POLYSCAN_T *engine = mervo_data();
        mervo_thaw();
        // A sweep from which the engine made no scan at all (possible only
        // with live detection) is passed over.
        if (engine->NUMSCANS == 0) continue;
        const SCANINFO_T &scan = engine->SIP[engine->NUMSCANS - 1];
        const bool decoded = scan.BCP->SYMB != NOSYMB && scan.BCP->LLVERR != EDECFAIL;

        Codewords current;
        SYMB_E symbology = reference_symbology;
        if (decoded) {
            current = codewords_of(scan);
            symbology = *scan.COP->SYMP;
        }
        const bool continues = decoded && (current.equals(reference) || last_average_agreed) &&
                               symbology == reference_symbology && reference.word[0] >= 1;

        int finish_with = 0;  // sweeps to finish with, 0 while the run goes on
        if (continues) {
            run.continued();
            if (run.append() == Append::Full) finish_with = run.count() - 2 * kLead;
        } else if (run.count() <= 1) {
            run.restart();
        } else {
            run.miss();
            if (run.misses() > kMissLimit) {
                if (run.count() >= 2 * kLead + kMissLimit + kMinRun) {
                    finish_with = run.count() - 2 * kLead - kMissLimit;
                } else {
                    run.restart();
                }
            } else {
                // A miss within the limit is counted in, but the run keeps
                // comparing with the decode before it.
                current = reference;
                symbology = reference_symbology;
                if (run.append() == Append::Full) finish_with = run.count() - 2 * kLead - run.misses();
            }
        }
        if (finish_with != 0) {
            switch (run.finish(finish_with, path, message_)) {
                case Finish::Saved: return true;
                case Finish::NotSaved: return false;
                case Finish::Empty: run.restart(); break;
            }
        }
        reference = current;
        reference_symbology = symbology;
    }
}

}  // namespace lectra
