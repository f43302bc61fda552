/*
 * Turns one loaded scan container into named text tags for the templates and scripts.
 * add_container_tags writes the symbol's overall tags from the container's first AVGE entry, calls
 * add_scan_tags for each scan it can read, and then adds the worst grade of each of the seven
 * parameters over those scans. add_file_tags adds the file, template and plug-in tags separately.
 * The kGrades table drives the plain, "ANSI" and "Worst" grade tags, so all three stay in the same
 * order and use the same members.
 */
#include "tags.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "paths.h"
#include "prosilutils.h"
#include "scanutils.h"

namespace prosil {
namespace {

using prosilutils::f0;
using prosilutils::f1;
using prosilutils::f4;
using scanutils::ansi_letter;

const char *boolean(bool b) { return b ? "True" : "False"; }

// printf into a short text.
template <class... Args>
std::string format(const char *fmt, Args... args) {
    // snprintf returns the length it wanted, which can be more than the 64-byte buffer, or a
    // negative number on an encoding error.
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    // The clamp keeps the copy inside the buffer. A result that wanted 80 characters keeps the 63
    // written, and a negative return gives an empty text.
    return std::string(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

// The seven graded parameters, by tag name.
struct GradeField {
    const char *name;
    // A pointer to member, so the same entry reads a grade from the averaged parameters or from
    // any scan's parameters.
    float ANSIPARM_T::*grade;
};
constexpr std::array<GradeField, 7> kGrades = {{
    {"RMin", &ANSIPARM_T::RMIN},
    {"SymbolContrast", &ANSIPARM_T::SYMBOLCONTRAST},
    {"MinEdgeContrast", &ANSIPARM_T::EDGECONTRAST},
    {"Modulation", &ANSIPARM_T::MODULATION},
    {"Defects", &ANSIPARM_T::DEFECTS},
    {"Decodability", &ANSIPARM_T::DECODABILITY},
    {"Decode", &ANSIPARM_T::DECODE},
}};

// The grade's name with "ANSI" or "Worst" added.
std::string ansi_name(const char *name) { return std::string(name) + "ANSI"; }
std::string worst_name(const char *name) { return std::string("Worst") + name; }

// A percentage that the overall tags round down to a whole percent (they
// subtract a half before rounding). A value that is not negative never shows
// below zero: 0 % stays "0", not "-1".
std::string whole_percent_below(double percent) {
    const double shifted = percent - 0.5;
    // For example, 37.4 becomes 36.9 before formatting. Without the clamp, 0.3 would become -0.2
    // and be formatted below zero. A negative percent is never clamped.
    return f0(percent >= 0.0 && shifted < 0.0 ? 0.0 : shifted);
}

// The check digit as a report shows it: EAN/UPC and ITF hold ASCII digits.
std::string check_digit(int16_t value, int32_t symbology) {
    // For example, the ASCII code 55 of an EAN check digit is reported as 7. Other symbologies
    // report the stored value unchanged.
    return std::to_string(symbology == EAN || symbology == ITF ? value - 48 : value);
}

// The cast compares the unsigned 16-bit value of CDR with CDNOCHK. Only the first entry of the
// pair decides whether both CD tags say "Not checked".
bool not_checked(const CHKDIGIT_T &cd) { return static_cast<uint16_t>(cd.CDR) == CDNOCHK; }

// Both entries of the pair must match: the read value against the calculated one. So `cd` must
// point to at least two entries.
bool check_digits_ok(const CHKDIGIT_T *cd) { return cd[0].CDR == cd[0].CDC && cd[1].CDR == cd[1].CDC; }

// "ApertureRefNum": the aperture in 25-micrometre steps, halves to even.
int aperture_reference(uint16_t aperture) { return static_cast<int>(prosilutils::round_half_even(aperture / 25.0)); }

std::string version_part(const char *version, bool core) {
    // strnlen stops at VERSIONLENGTH, so a buffer with no terminator is read no further. A null
    // version gives an empty text.
    const std::string_view text(version, version != nullptr ? strnlen(version, VERSIONLENGTH) : 0);
    const size_t semicolon = text.find(';');
    // substr with npos keeps the whole text, so a version with no ";" is all UI part. For example,
    // "1.2; core 3" gives "1.2".
    if (!core) return std::string(text.substr(0, semicolon));
    // The engine's part follows "; "; a text without ";" names no engine.
    if (semicolon == std::string_view::npos || semicolon + 2 > text.size()) return {};
    return std::string(text.substr(semicolon + 2));
}

// A container with no symbology pointer is reported as NOSYMB.
int32_t symbology_of(const CODEINFO_T &c) { return c.SYMP != nullptr ? static_cast<int32_t>(*c.SYMP) : NOSYMB; }

std::string encodation(const CODEINFO_T &c) {
    return prosilutils::join_items(scanutils::display_raw_dim(static_cast<SYMB_E>(symbology_of(c)), c.RAW));
}

// A sample in whole percent of full scale: value * 100 / 65280 to the
// nearest integer, halves to even, for every 16-bit value (at most 100).
const std::array<uint8_t, 65536> &sample_percent() {
    // The table is built once, on the first call, as a function-local static; later calls only
    // return it.
    static const auto table = [] {
        std::array<uint8_t, 65536> t{};
        for (uint32_t v = 0; v < t.size(); ++v) {
            // 65535 * 100 is 6553500, which fits in 32 bits.
            const uint32_t scaled = v * 100u;
            uint32_t q = scaled / 65280u;
            const uint32_t r = scaled % 65280u;
            // The remainder decides the rounding. For example, 1632 gives 2 with remainder 32640,
            // exactly half, so it stays at the even 2. 4896 gives 7.5 and becomes 8. 65535 gives
            // 100 with a remainder below half, so no entry is above 100.
            if (2 * r > 65280u || (2 * r == 65280u && (q & 1u))) ++q;
            t[v] = static_cast<uint8_t>(q);
        }
        return t;
    }();
    return table;
}

// The profile in whole percent of full scale, separated by blanks.
std::string profile_values(const ANALOGUE_T &a) {
    std::string out;
    if (a.MEM == nullptr) return out;
    // Both ends are clamped into [0, SIZ], so a start beyond the samples or a negative count gives
    // an empty text, not a read outside MEM.
    const int64_t start = std::clamp<int64_t>(a.ANALOGUE_START, 0, a.SIZ);
    const int64_t end = std::clamp<int64_t>(start + std::max<int32_t>(a.ANALOGUE_COUNT, 0), start, a.SIZ);
    const std::array<uint8_t, 65536> &percent = sample_percent();
    // Each sample takes at most three digits and one blank, so four bytes each is enough. The
    // final resize cuts the text back to what was written.
    out.resize(static_cast<size_t>(end - start) * 4);  // "100 " at most
    char *w = out.data();
    for (int64_t k = start; k < end; ++k) {
        if (k > start) *w++ = ' ';
        // MEM values index the 65536-entry table directly. For example, samples 65280 and 1632
        // write "100 2".
        const unsigned q = percent[a.MEM[k]];
        if (q >= 100) *w++ = static_cast<char>('0' + q / 100);
        if (q >= 10) *w++ = static_cast<char>('0' + q / 10 % 10);
        *w++ = static_cast<char>('0' + q % 10);
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
}

// The element widths of each measured character: COUNT widths each, the
// first character's from element 1 on, never beyond the width buffer.
template <class F>
void for_each_character(const BARCODE_T &b, const TRADSCAN_T &t, F f) {
    if (t.CGP == nullptr || b.BARS == nullptr) return;
    // At most MERVO_CHARSIZE characters are visited, even if CC says more.
    const int chars = std::min<int>(t.CC, MERVO_CHARSIZE);
    size_t position = 1;
    for (int c = 0; c < chars; ++c) {
        const CHARGAIN_T &g = t.CGP[c];
        // Element 0 is skipped. With COUNT values 4 and 6, character 0 gets elements 1 to 4 and
        // character 1 gets elements 5 to 10. Past MERVO_BARSIZE, the span shrinks and then becomes
        // empty.
        const size_t from = std::min<size_t>(position, MERVO_BARSIZE);
        const size_t to = std::min<size_t>(position + g.COUNT, MERVO_BARSIZE);
        f(c, g, std::span<const uint16_t>(b.BARS + from, to - from));
        position += g.COUNT;
    }
}

// Writes the tags of scan `i`. It follows every pointer it uses (SIP, BCP, COP, APP, AIP, TIP,
// TSP, ASP, ANP and READER) without a check, so each must be set for that scan.
void add_scan_tags(TagTable &t, const POLYSCAN_T &p, int i, bool genspec) {
    const SCANINFO_T &s = p.SIP[i];
    const BARCODE_T &b = *s.BCP;
    const CODEINFO_T &cop = *s.COP;
    const ANSIPARM_T &g = *cop.APP;
    const ANSIINFO_T &a = *cop.AIP;
    const TRADINFO_T &tip = *cop.TIP;
    const TRADSCAN_T &tsp = *s.TSP;
    const TNEWREADERINFO &reader = *p.READER;
    const auto pct = [&](uint16_t v) { return scanutils::ad_to_percent(v, reader); };

    t.add_scan(i, "Grade", f1(g.OVERALL));
    t.add_scan(i, "GradeANSI", ansi_letter(g.OVERALL));
    for (const GradeField &f : kGrades) t.add_scan(i, f.name, f1(g.*f.grade));
    for (const GradeField &f : kGrades) t.add_scan(i, ansi_name(f.name), ansi_letter(g.*f.grade));
    t.add_scan(i, "RMinPercent", f0(pct(a.RMIN)));
    t.add_scan(i, "SymbolContrastPercent", f0(scanutils::ad_span_to_percent(a.SC, reader)));
    t.add_scan(i, "MinEdgeContrastPercent", f0(scanutils::ad_span_to_percent(a.EC, reader)));
    t.add_scan(i, "ModulationPercent", f0(100.0 * a.MODULATION));
    t.add_scan(i, "DefectsPercent", f0(100.0 * a.DEF));
    t.add_scan(i, "DecodabilityPercent", f0(100.0 * a.DEC));
    // DECODE is a grade on a scale of 4, so grade 4 gives 100 and grade 0 gives 0.
    t.add_scan(i, "DecodePercent", f0(100.0 * g.DECODE / 4));
    t.add_scan(i, "Magnification", f0(prosilutils::magnification(cop, genspec)));
    t.add_scan(i, "MagnificationOK", boolean(prosilutils::is_magnification_ok(cop, genspec)));
    t.add_scan(i, "LeftMargin", f1(tsp.LMAR.MODU));
    t.add_scan(i, "RightMargin", f1(tsp.RMAR.MODU));
    // A margin counts as OK unless its check is MARGIN_BAD. LightMarginOK needs both sides to be
    // OK.
    const bool left_ok = tsp.LMAR.CHK != MARGIN_BAD, right_ok = tsp.RMAR.CHK != MARGIN_BAD;
    t.add_scan(i, "LeftMarginOK", boolean(left_ok));
    t.add_scan(i, "RightMarginOK", boolean(right_ok));
    t.add_scan(i, "LightMarginOK", boolean(left_ok && right_ok));
    t.add_scan(i, "CDOK", boolean(check_digits_ok(b.CHKDIGIT)));
    t.add_scan(i, "RMaxPercent", f0(pct(a.RMAX)));
    t.add_scan(i, "PCS", f0(100.0 * tip.PCS));
    t.add_scan(i, "PCSMin", f0(100.0 * tip.PCSMIN));
    t.add_scan(i, "Gain", f0(100.0 * tip.GAIN));
    t.add_scan(i, "Tolerance", f0(100.0 * tip.TOL));
    t.add_scan(i, "Structure", std::to_string(static_cast<int32_t>(b.ERRMASK)));
    t.add_scan(i, "StructureOK", boolean(scanutils::is_structure_ok(b.LLVERR, b.FORMERR, b.ERRMASK)));
    t.add_scan(i, "ImagePolarity", scanutils::image_polarity(b.ERRMASK));
    // BC less one. A BC of 0 would give -1.
    t.add_scan(i, "NumElements", std::to_string(static_cast<int>(s.ASP->BC) - 1));
    t.add_scan(i, "Threshold", f0(pct(a.TH)));
    t.add_scan(i, "TradCharCount", std::to_string(tsp.CC));

    // Deviations in micrometres and in ten-thousandths of an inch.
    const float micrometres = static_cast<float>(reader.SIZEOFSAMPLE) / 1000.0f;
    const float ten_thousandths = static_cast<float>(reader.SIZEOFSAMPLE) / 2540.0f;
    // Each character gets one tag in each family, named with its 0-based index, for example
    // "TradDeviations_0". The same widths are converted with two unit factors.
    for (const auto &[family, unit] :
         {std::pair{"TradDeviations_", micrometres}, std::pair{"TradDeviationsTenThousandths_", ten_thousandths}}) {
        for_each_character(b, tsp, [&](int c, const CHARGAIN_T &cg, std::span<const uint16_t> widths) {
            t.add_scan(i, family + std::to_string(c), prosilutils::calculate_deviations(cg, b.SYMB, widths, unit));
        });
    }
    t.add_scan(i, "ProfileValCount", std::to_string(s.ANP->ANALOGUE_COUNT));
    t.add_scan(i, "ProfileVals", profile_values(*s.ANP));
    t.add_scan(i, "Encodation", encodation(cop));
}

}  // namespace

// Reads the averaged entry AVGE[0] and READER without a check. Scans are counted only up to
// MAXSCANS, and as zero when SIP is null, so a NUMSCANS larger than the array is never followed.
void add_container_tags(TagTable &t, const POLYSCAN_T &p, bool genspec) {
    const CODEINFO_T &avg = p.AVGE[0];
    const ANSIPARM_T &g = *avg.APP;
    const ANSIINFO_T &a = *avg.AIP;
    const TRADINFO_T &tip = *avg.TIP;
    const TNEWREADERINFO &reader = *p.READER;
    const int scans = p.SIP != nullptr ? std::min<int>(p.NUMSCANS, p.MAXSCANS) : 0;
    const int32_t symbology = symbology_of(avg);
    const auto pct = [&](uint16_t v) { return scanutils::ad_to_percent(v, reader); };
    const auto span_pct = [&](uint16_t v) { return scanutils::ad_span_to_percent(v, reader); };

    // A size estimate only: about 120 overall tags and 80 per scan.
    t.reserve(static_cast<size_t>(120 + scans * 80));
    t.add("Code", scanutils::display_c128_string(scanutils::cooked_text(avg.COOKED), false));
    // A file without scans has no first scan to name; its slot may still
    // hold an earlier file's scan.
    t.add("Symbology", scans > 0 ? scanutils::sub_symbology_name(p.SIP[0], genspec) : "Not decoded");
    t.add("SymbologyNumber", std::to_string(symbology));

    const std::tm when = scanutils::scan_date_time(p.WHEN);
    using prosilutils::DateForm;
    t.add("Date", prosilutils::format_date(when, DateForm::LocaleDate));
    t.add("DateUK", prosilutils::format_date(when, DateForm::UK));
    t.add("DateUS", prosilutils::format_date(when, DateForm::US));
    t.add("DateISO", prosilutils::format_date(when, DateForm::ISO));
    t.add("DateTimeCompact", prosilutils::format_date(when, DateForm::Compact));
    t.add("Time", prosilutils::format_date(when, DateForm::LocaleTime));

    const int reference = aperture_reference(avg.APERTURE);
    const std::string wavelength = scanutils::wavelength_desc(reader.WAVELENGTH);
    t.add("Grade", f1(g.OVERALL));
    t.add("GradeANSI", ansi_letter(g.OVERALL));
    // "%.2d" pads to two digits, so overall 3.5 with aperture 150 gives "3.5/06/" and then the
    // wavelength text.
    t.add("GradeISO", f1(g.OVERALL) + format("/%.2d/", reference) + wavelength);
    // Upper-case hex of at least four digits: serial 26 gives "001A".
    t.add("SerialNumber", format("%.4X", static_cast<unsigned>(reader.SERIALNUMBER)));
    t.add("LastCalISO", prosilutils::format_date(scanutils::scan_date_time(reader.LASTCAL), DateForm::ISO));
    t.add("Aperture", std::to_string(avg.APERTURE));
    t.add("ApertureRefNum", format("%.2d", reference));
    t.add("Wavelength", wavelength);
    t.add("SizeOfSample", std::to_string(reader.SIZEOFSAMPLE));
    // NumScans and ScanCount show the stored NUMSCANS, not the capped count used for the per-scan
    // tags.
    t.add("NumScans", std::to_string(p.NUMSCANS));
    t.add("ScanCount", std::to_string(p.NUMSCANS));
    t.add("Gain", f0(100.0 * tip.GAIN));
    t.add("Tolerance", f0(100.0 * tip.TOL));
    t.add("Ratio", f1(tip.WNR));
    t.add("XDim", f0(tip.NBW));
    t.add("XDimImperial", f4(tip.NBW / 25400.0));
    for (const GradeField &f : kGrades) t.add(f.name, f1(g.*f.grade));
    for (const GradeField &f : kGrades) t.add(ansi_name(f.name), ansi_letter(g.*f.grade));
    t.add("PCS", f0(100.0 * tip.PCS));
    t.add("PCSMin", f0(100.0 * tip.PCSMIN));
    t.add("RMax", f0(pct(a.RMAX)));
    // RMax and RMaxPercent hold the same value.
    t.add("RMaxPercent", f0(pct(a.RMAX)));
    t.add("AbsGain", f0(static_cast<double>(tip.NBW) * tip.GAIN));
    t.add("AbsGainImperial", f4(static_cast<double>(tip.NBW) * tip.GAIN / 25400.0));
    const CHKDIGIT_T *cd = avg.CDP;
    if (not_checked(cd[0])) {
        t.add("CDRead", "Not checked");
        t.add("CDCalc", "Not checked");
    } else {
        t.add("CDRead", check_digit(cd[0].CDR, symbology));
        t.add("CDCalc", check_digit(cd[0].CDC, symbology));
    }
    t.add("CDOK", boolean(check_digits_ok(cd)));
    t.add("RMinPercent", f0(pct(a.RMIN)));
    t.add("SymbolContrastPercent", whole_percent_below(span_pct(a.SC)));
    t.add("MinEdgeContrastPercent", whole_percent_below(span_pct(a.EC)));
    t.add("ModulationPercent", whole_percent_below(100.0 * a.MODULATION));
    // Defects are rounded the other way from the other percentages: a defect value of 0.123 gives
    // 12.8 before formatting.
    t.add("DefectsPercent", f0(100.0 * a.DEF + 0.5));
    t.add("DecodabilityPercent", whole_percent_below(100.0 * a.DEC));
    t.add("DecodePercent", f0(100.0 * g.DECODE / 4));
    t.add("Magnification", f0(prosilutils::magnification(avg, genspec)));
    t.add("LightMarginOK", boolean(prosilutils::are_light_margins_ok(p)));
    t.add("MagnificationOK", boolean(prosilutils::is_magnification_ok(avg, genspec)));
    t.add("WorstLeftMargin", f0(prosilutils::worst_left_margin(p)));
    t.add("WorstRightMargin", f0(prosilutils::worst_right_margin(p)));
    t.add("LeftMarginNominal", std::to_string(scans > 0 ? p.SIP[0].TSP->LMAR.NOM : 0));
    t.add("RightMarginNominal", std::to_string(scans > 0 ? p.SIP[0].TSP->RMAR.NOM : 0));
    t.add("LeftMarginOK", boolean(prosilutils::is_left_margin_ok(p)));
    t.add("RightMarginOK", boolean(prosilutils::is_right_margin_ok(p)));
    t.add("UIVersion", version_part(p.VERSION, false));
    t.add("CoreVersion", version_part(p.VERSION, true));
    // ScanIndex and PluginIndex are fixed here. Inside the template engine, %scanindex% and
    // %pluginindex% are handled before the table is searched.
    t.add("ScanIndex", "1");
    t.add("PluginIndex", "none");
    t.add("Encodation", encodation(avg));

    // Per-scan tags, then the worst grade of each parameter over the scans.
    std::array<float, kGrades.size()> worst;
    // 4.0 is the top grade, so each minimum can only go down. With no scans, every Worst tag
    // reports 4.0.
    worst.fill(4.0f);
    for (int i = 0; i < scans; ++i) {
        add_scan_tags(t, p, i, genspec);
        // The worst grades are taken from each scan's own parameters, not from the averaged entry.
        for (size_t k = 0; k < kGrades.size(); ++k) worst[k] = std::min(worst[k], p.SIP[i].COP->APP->*kGrades[k].grade);
    }
    for (size_t k = 0; k < kGrades.size(); ++k) t.add(worst_name(kGrades[k].name), f1(worst[k]));
    for (size_t k = 0; k < kGrades.size(); ++k) t.add(worst_name(kGrades[k].name) + "ANSI", ansi_letter(worst[k]));
}

void add_file_tags(TagTable &t, const std::string &scan_path, const std::string &template_path,
                   const std::vector<PluginData> &plugins) {
    // The folder part comes from the absolute path, so a relative scan path still gives a full
    // folder.
    t.add("Filename", name_of(scan_path));
    t.add("Filepath", folder_of(absolute_path(scan_path)));
    t.add("Template", absolute_path(template_path));
    t.add("NumPlugins", std::to_string(plugins.size()));
    t.add("PluginCount", std::to_string(plugins.size()));
    // Each plug-in is named once by its 1-based position and once by its name. Two plug-ins with
    // the same name add the same name-keyed tags twice, and TagTable::add decides which value is
    // kept.
    for (size_t n = 0; n < plugins.size(); ++n) {
        const PluginData &d = plugins[n];
        t.add("Plugin_Name_" + std::to_string(n + 1), d.name);
        t.add("Plugin_Name_" + d.name, d.name);
        t.add("Plugin_Output_" + d.name, d.output);
        t.add("Plugin_Desc_" + d.name, d.desc);
        t.add("Plugin_Return_" + d.name, std::to_string(d.result));
        // The sign of the result picks the word: -2 gives "Fail", 3 gives "Pass" and 0 gives
        // "n/a".
        t.add("Plugin_Result_" + d.name, d.result < 0 ? "Fail" : d.result > 0 ? "Pass" : "n/a");
    }
}

}  // namespace prosil
