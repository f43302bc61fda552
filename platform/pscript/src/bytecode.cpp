/*
 * Converts a Program to a byte string and back, and refuses malformed input while decoding. encode
 * writes constants, layouts, array bounds, imports, the global count, routines, instructions and
 * the line table in that order, little-endian. It then prepends a 16-byte header holding a marker,
 * the format number, the payload size and a checksum. decode reads the same order, limiting every
 * count by the bytes that remain, then checks that the routines split the code without gaps or
 * overlaps and that each instruction's operands fit its routine's frame and the program's tables.
 * reseal recomputes the header for a payload, and disassemble prints a Program as text.
 */
#include "bytecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "value.h"

namespace pscript::detail {

// The X-macro turns each opcode entry into its name and four operand kinds; the table is indexed
// by Op value, so entries follow the order of the opcode list.
const OpInfo kOpInfo[kOpCount] = {
#define PSCRIPT_INFO(name, a, b, c, d) {#name, {Opnd::a, Opnd::b, Opnd::c, Opnd::d}},
    PSCRIPT_OPCODES(PSCRIPT_INFO)
#undef PSCRIPT_INFO
};

namespace {

struct BuiltinInfo {
    const char *name;
    int arity;
};

// Indexed by Builtin value. Arity -1 means a variable argument count, which check_instr requires
// to be at least 1. Some names appear at more than one index, so a name alone does not identify an
// index.
constexpr BuiltinInfo kBuiltins[kBuiltinCount] = {
    {"IntToStr", 1},  {"StrToInt", 1}, {"StrToInt64", 1}, {"StrToIntDef", 2}, {"FloatToStr", 1},    {"StrToFloat", 1},
    {"Format", -1},   {"Copy", 3},     {"Pos", 2},        {"Delete", 3},      {"Insert", 3},        {"UpperCase", 1},
    {"LowerCase", 1}, {"Trim", 1},     {"TrimLeft", 1},   {"TrimRight", 1},   {"StringReplace", 4}, {"Round", 1},
    {"Trunc", 1},     {"Abs", 1},      {"Abs", 1},        {"Sqrt", 1},        {"Min", 2},           {"Max", 2},
    {"Min", 2},       {"Max", 2},      {"Format", -1},
};

// Largest frame, array element or static array, in slots, and the most
// instructions a program may have.
constexpr std::uint32_t kMaxSlots = 1u << 24;
// Upper limit on the instruction count; decode refuses longer code.
constexpr std::size_t kMaxCode = 1u << 24;

// decode compares the first four bytes of the input with this marker.
constexpr char kMagic[4] = {'P', 'S', 'C', '\x01'};
// decode refuses any other number with "Compiled code of another version".
constexpr std::uint32_t kFormat = 1;

// The 32-bit FNV-1a hash of the payload, stored in the header as a checksum against damaged bytes.
std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Appends values little-endian, least significant byte first; u16(0x1234) writes 0x34 then 0x12.
class Writer {
  public:
    std::string out;
    void u8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) u8(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    void u64(std::uint64_t v) {
        for (int k = 0; k < 8; ++k) u8(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    // A string is a u32 byte length followed by the raw bytes.
    void str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out.append(s);
    }
};

// Reads the Writer's format. ok is sticky: after any short read every later read returns 0 or
// empty, so callers may test ok once after a group of reads.
class Reader {
  public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool ok = true;

    std::size_t left() const { return b_.size() - pos_; }
    std::uint8_t u8() {
        if (!need(1)) return 0;
        return static_cast<std::uint8_t>(b_[pos_++]);
    }
    std::uint16_t u16() {
        if (!need(2)) return 0;
        std::uint16_t v = 0;
        for (int k = 0; k < 2; ++k) v |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(b_[pos_++]) << (8 * k));
        return v;
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b_[pos_++])) << (8 * k);
        return v;
    }
    std::uint64_t u64() {
        if (!need(8)) return 0;
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b_[pos_++])) << (8 * k);
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // Refuses a length above max, or one longer than the bytes that remain.
    std::string str(std::size_t max) {
        const std::uint32_t n = u32();
        if (n > max || !need(n)) {
            ok = false;
            return {};
        }
        std::string s(b_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    // A count of items each at least min_bytes long, refused when the rest of
    // the input could not hold that many (so no count allocates a fortune).
    std::uint32_t count(std::size_t min_bytes) {
        const std::uint32_t n = u32();
        // The product is formed in 64 bits so it cannot overflow; count(5) with n = 1000 and 100
        // bytes left refuses, since 5000 > 100.
        if (static_cast<std::uint64_t>(n) * min_bytes > left()) ok = false;
        return ok ? n : 0;
    }

  private:
    bool need(std::size_t n) {
        if (!ok || left() < n) {
            ok = false;
            return false;
        }
        return true;
    }
    std::string_view b_;
    std::size_t pos_ = 0;
};

// Nil is left out here; read_runs admits it separately for routine frames only.
bool valid_slot_tag(std::uint8_t t) {
    return t == static_cast<std::uint8_t>(Tag::Int) || t == static_cast<std::uint8_t>(Tag::Float) ||
           t == static_cast<std::uint8_t>(Tag::Str) || t == static_cast<std::uint8_t>(Tag::Arr);
}

// Host parameter kinds are 1 to 4; an import's result may also be 0, which decode accepts as no
// result.
bool valid_host_kind(std::uint8_t k) { return k >= 1 && k <= 4; }

// Each run takes 5 bytes, a u8 tag and a u32 count, which is why read_runs asks count(5).
void write_runs(Writer &w, const std::vector<TagRun> &runs) {
    w.u32(static_cast<std::uint32_t>(runs.size()));
    for (const TagRun &r : runs) {
        w.u8(r.tag);
        w.u32(r.count);
    }
}

// Reads runs; their slots must total at most max_slots. Nil runs are allowed
// only where allow_nil says so (frames: the caller's arguments).
bool read_runs(Reader &r, std::vector<TagRun> &runs, std::uint64_t max_slots, bool allow_nil, std::uint64_t &total) {
    const std::uint32_t n = r.count(5);
    runs.resize(n);
    total = 0;
    for (TagRun &run : runs) {
        run.tag = r.u8();
        run.count = r.u32();
        // A run of zero slots is refused, as is any read failure.
        if (!r.ok || run.count == 0) return false;
        if (!valid_slot_tag(run.tag) && !(allow_nil && run.tag == static_cast<std::uint8_t>(Tag::Nil))) return false;
        total += run.count;
        // The running total is checked after each run, so a long list stops at the first run that
        // goes past the limit.
        if (total > max_slots) return false;
    }
    return r.ok;
}

// Both values come from int32 operands, so the unsigned sum cannot overflow. fits(3, 2, 5) covers
// slots 3 and 4 and passes; fits(4, 2, 5) fails.
bool fits(std::int64_t start, std::int64_t count, std::uint64_t size) {
    return start >= 0 && count >= 0 && static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(count) <= size;
}

// check_instr requires every routine to end in one of these ops.
bool is_terminator(Op op) { return op == Op::RET || op == Op::JMP; }

// Checks one instruction of routine r against every table and its frame.
bool check_instr(const Program &p, const Routine &r, const Instr &in) {
    // Each operand is checked according to the kind the opcode table gives it; an unused operand
    // must be 0.
    const OpInfo &info = kOpInfo[static_cast<int>(in.op)];
    const std::int32_t v[4] = {in.a, in.b, in.c, in.d};
    for (int k = 0; k < 4; ++k) {
        const std::int32_t x = v[k];
        switch (info.kind[k]) {
            case Opnd::None:
                if (x != 0) return false;
                break;
            case Opnd::Slot:
                if (x < 0 || static_cast<std::uint32_t>(x) >= r.nslots) return false;
                break;
            case Opnd::Base:
                // A Base operand may equal nslots, one past the last slot, whereas a Slot operand
                // must name an existing slot.
                if (x < 0 || static_cast<std::uint32_t>(x) > r.nslots) return false;
                break;
            case Opnd::Global:
                if (x < 0 || static_cast<std::uint32_t>(x) >= p.nglobals) return false;
                break;
            case Opnd::Jump:
                // A jump target must lie in the same routine, within [entry, end).
                if (x < 0 || static_cast<std::uint32_t>(x) < r.entry || static_cast<std::uint32_t>(x) >= r.end)
                    return false;
                break;
            case Opnd::Imm: break;
            case Opnd::Count:
                if (x < 0) return false;
                break;
            case Opnd::Routine:
                // Index 0 is refused, so routine 0, the one decode requires to have no result, is
                // never a call target.
                if (x <= 0 || static_cast<std::size_t>(x) >= p.routines.size()) return false;
                break;
            case Opnd::Host:
                if (x < 0 || static_cast<std::size_t>(x) >= p.imports.size()) return false;
                break;
            case Opnd::Builtin:
                if (x < 0 || x >= kBuiltinCount) return false;
                break;
            case Opnd::Bounds:
                if (x < 0 || static_cast<std::size_t>(x) >= p.bounds.size()) return false;
                break;
            case Opnd::Layout:
                if (x < 0 || static_cast<std::size_t>(x) >= p.layouts.size()) return false;
                break;
        }
    }
    // Ranges: the count applies to the slot or global operands it belongs to.
    switch (in.op) {
        case Op::MOVN: return fits(in.a, in.c, r.nslots) && fits(in.b, in.c, r.nslots);
        case Op::GETGN: return fits(in.a, in.c, r.nslots) && fits(in.b, in.c, p.nglobals);
        case Op::SETGN: return fits(in.a, in.c, p.nglobals) && fits(in.b, in.c, r.nslots);
        case Op::LOADRN: return fits(in.a, in.c, r.nslots);
        case Op::STORERN: return fits(in.b, in.c, r.nslots);
        case Op::CALLH: {
            const Import &imp = p.imports[static_cast<std::size_t>(in.a)];
            // The argument count must equal the import's declared parameter count.
            if (static_cast<std::size_t>(in.c) != imp.params.size()) return false;
            // At least one slot at b must exist even for a call without arguments.
            return fits(in.b, std::max<std::int64_t>(in.c, 1), r.nslots);
        }
        case Op::CALLB: {
            const int arity = builtin_arity(static_cast<Builtin>(in.a));
            // A fixed arity must match exactly; a variable one needs at least one argument.
            if (arity >= 0 ? in.c != arity : in.c < 1) return false;
            return fits(in.b, std::max<std::int64_t>(in.c, 1), r.nslots);
        }
        // The kinds 0 to 5 are the ones narrow() in arith.h handles.
        case Op::NARROW: return in.c >= 0 && in.c <= 5;
        case Op::REFFLD: return in.b >= 0;
        case Op::LOADR:
        case Op::STORER: return in.c >= 0;
        default: return true;
    }
}

}  // namespace

// No range check here; decode has already checked Builtin operands against kBuiltinCount.
int builtin_arity(Builtin b) { return kBuiltins[static_cast<int>(b)].arity; }
const char *builtin_name(Builtin b) { return kBuiltins[static_cast<int>(b)].name; }

// decode limits each layout's total to kMaxSlots, so the sum fits in 32 bits.
std::uint32_t Layout::slots() const {
    std::uint32_t n = 0;
    for (const TagRun &r : runs) n += r.count;
    return n;
}

// Returns the line of the last entry whose pc is at most pc, and 0 before the first entry. With
// entries (0, 1) and (5, 3), pc 4 gives 1 and pc 7 gives 3. The early break relies on the
// nondecreasing order that decode enforces.
int Program::line_of(std::uint32_t pc) const {
    int line = 0;
    for (const LineEntry &e : lines) {
        if (e.pc > pc) break;
        line = static_cast<int>(e.line);
    }
    return line;
}

// The order of sections written here must match the order decode reads them.
std::string encode(const Program &p) {
    Writer w;
    w.u32(static_cast<std::uint32_t>(p.constants.size()));
    for (const Constant &c : p.constants) {
        w.u8(c.tag);
        // Any tag other than Int or Float is written as a string; decode accepts only Str there.
        if (c.tag == static_cast<std::uint8_t>(Tag::Int))
            w.u64(static_cast<std::uint64_t>(c.i));
        else if (c.tag == static_cast<std::uint8_t>(Tag::Float)) {
            // The float is copied as its bit pattern, so it comes back exactly.
            std::uint64_t bits = 0;
            std::memcpy(&bits, &c.f, sizeof bits);
            w.u64(bits);
        } else
            w.str(c.s);
    }
    w.u32(static_cast<std::uint32_t>(p.layouts.size()));
    for (const Layout &l : p.layouts) write_runs(w, l.runs);
    w.u32(static_cast<std::uint32_t>(p.bounds.size()));
    for (const Bounds &b : p.bounds) {
        w.u64(static_cast<std::uint64_t>(b.lo));
        w.u64(static_cast<std::uint64_t>(b.hi));
        w.u32(b.esz);
    }
    w.u32(static_cast<std::uint32_t>(p.imports.size()));
    for (const Import &imp : p.imports) {
        w.str(imp.name);
        w.u32(static_cast<std::uint32_t>(imp.params.size()));
        for (std::uint8_t k : imp.params) w.u8(k);
        w.u8(imp.result);
    }
    w.u32(p.nglobals);
    w.u32(static_cast<std::uint32_t>(p.routines.size()));
    for (const Routine &r : p.routines) {
        w.str(r.name);
        w.u32(r.entry);
        w.u32(r.end);
        w.u32(r.nslots);
        w.u32(r.nresult);
        write_runs(w, r.init);
        w.u32(r.cbase);
        w.u32(static_cast<std::uint32_t>(r.consts.size()));
        for (std::uint32_t k : r.consts) w.u32(k);
    }
    w.u32(static_cast<std::uint32_t>(p.code.size()));
    // Each instruction takes 15 bytes: op as u8, d as u16, then a, b and c as i32. This matches
    // decode's count(15).
    for (const Instr &in : p.code) {
        w.u8(static_cast<std::uint8_t>(in.op));
        w.u16(static_cast<std::uint16_t>(in.d));
        w.i32(in.a);
        w.i32(in.b);
        w.i32(in.c);
    }
    w.u32(static_cast<std::uint32_t>(p.lines.size()));
    for (const LineEntry &e : p.lines) {
        w.u32(e.pc);
        w.u32(e.line);
    }

    // The header is 16 bytes: the marker, the format, the payload size and the payload checksum.
    Writer head;
    head.out.append(kMagic, 4);
    head.u32(kFormat);
    head.u32(static_cast<std::uint32_t>(w.out.size()));
    head.u32(fnv1a(w.out));
    return head.out + w.out;
}

bool decode(std::string_view bytes, Program &p, std::string &error) {
    // The result is reset and the error preset to the generic text, so each bare return false
    // below reports "Invalid compiled code".
    p = Program{};
    error = "Invalid compiled code";
    if (bytes.size() < 16 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
        error = "Not compiled code";
        return false;
    }
    // Reads the three header words that follow the marker, bytes 4 to 15.
    Reader h(bytes.substr(4, 12));
    const std::uint32_t format = h.u32();
    const std::uint32_t size = h.u32();
    const std::uint32_t sum = h.u32();
    if (format != kFormat) {
        error = "Compiled code of another version";
        return false;
    }
    const std::string_view payload = bytes.substr(16);
    // The size must match exactly; any changed payload byte would likely change the checksum too.
    if (payload.size() != size || fnv1a(payload) != sum) {
        error = "Damaged compiled code";
        return false;
    }

    Reader r(payload);
    p.constants.resize(r.count(9));
    for (Constant &c : p.constants) {
        c.tag = r.u8();
        if (c.tag == static_cast<std::uint8_t>(Tag::Int))
            c.i = static_cast<std::int64_t>(r.u64());
        else if (c.tag == static_cast<std::uint8_t>(Tag::Float)) {
            const std::uint64_t bits = r.u64();
            std::memcpy(&c.f, &bits, sizeof bits);
            // NaN and infinite constants are refused.
            if (!std::isfinite(c.f)) return false;
        } else if (c.tag == static_cast<std::uint8_t>(Tag::Str))
            c.s = r.str(r.left());
        else
            return false;
        if (!r.ok) return false;
    }
    p.layouts.resize(r.count(4));
    for (Layout &l : p.layouts) {
        std::uint64_t total = 0;
        // A layout covering no slots is refused.
        if (!read_runs(r, l.runs, kMaxSlots, false, total) || total == 0) return false;
    }
    // Each bounds entry takes 20 bytes: two u64 values and a u32.
    p.bounds.resize(r.count(20));
    for (Bounds &b : p.bounds) {
        b.lo = static_cast<std::int64_t>(r.u64());
        b.hi = static_cast<std::int64_t>(r.u64());
        b.esz = r.u32();
        if (!r.ok || b.lo > b.hi || b.esz == 0 || b.esz > kMaxSlots) return false;
        // Computed unsigned, so the span cannot overflow. For lo = INT64_MIN and hi = INT64_MAX
        // the result wraps to 0, which the next line refuses.
        const std::uint64_t len = static_cast<std::uint64_t>(b.hi) - static_cast<std::uint64_t>(b.lo) + 1;
        // len and esz are both at most 2^24 here, so their product fits in 64 bits.
        if (len == 0 || len > kMaxSlots || len * b.esz > kMaxSlots) return false;
    }
    p.imports.resize(r.count(9));
    for (Import &imp : p.imports) {
        imp.name = r.str(256);
        const std::uint32_t n = r.count(1);
        // An import name must be 1 to 256 bytes, with at most 64 parameters.
        if (!r.ok || imp.name.empty() || n > 64) return false;
        imp.params.resize(n);
        for (std::uint8_t &k : imp.params) {
            k = r.u8();
            if (!valid_host_kind(k)) return false;
        }
        imp.result = r.u8();
        if (!r.ok || (imp.result != 0 && !valid_host_kind(imp.result))) return false;
    }
    p.nglobals = r.u32();
    p.routines.resize(r.count(28));
    // At least one routine is required, since routine 0 is checked below.
    if (!r.ok || p.routines.empty()) return false;
    for (Routine &rt : p.routines) {
        rt.name = r.str(256);
        rt.entry = r.u32();
        rt.end = r.u32();
        rt.nslots = r.u32();
        rt.nresult = r.u32();
        // Result slots are counted among the frame's slots.
        if (!r.ok || rt.nslots > kMaxSlots || rt.nresult > rt.nslots) return false;
        std::uint64_t covered = 0;
        // Nil runs are allowed in a frame's initial runs; their total may fall short of nslots but
        // not exceed it.
        if (!read_runs(r, rt.init, rt.nslots, true, covered)) return false;
        rt.cbase = r.u32();
        rt.consts.resize(r.count(4));
        // The constant window from cbase must lie inside the frame, and each entry must index an
        // existing constant.
        if (!r.ok || static_cast<std::uint64_t>(rt.cbase) + rt.consts.size() > rt.nslots) return false;
        for (std::uint32_t &k : rt.consts) {
            k = r.u32();
            if (!r.ok || k >= p.constants.size()) return false;
        }
    }
    // Routine 0 must have at least as many slots as there are globals, and no result slots.
    if (p.nglobals > p.routines[0].nslots || p.routines[0].nresult != 0) return false;
    p.code.resize(r.count(15));
    // Checked after reading the count, which count() has already limited by the remaining bytes.
    if (p.code.size() > kMaxCode) return false;
    for (Instr &in : p.code) {
        const std::uint8_t op = r.u8();
        in.d = r.u16();
        in.a = r.i32();
        in.b = r.i32();
        in.c = r.i32();
        // Only opcodes listed in the opcode table are accepted.
        if (!r.ok || op >= kOpCount) return false;
        in.op = static_cast<Op>(op);
    }
    p.lines.resize(r.count(8));
    std::uint32_t last = 0;
    for (LineEntry &e : p.lines) {
        e.pc = r.u32();
        e.line = r.u32();
        // Line entries must be nondecreasing in pc and point inside the code, as line_of expects.
        if (!r.ok || e.pc < last || e.pc >= p.code.size()) return false;
        last = e.pc;
    }
    // Trailing bytes after the line table are refused.
    if (!r.ok || r.left() != 0) return false;

    // Every instruction belongs to exactly one routine, which ends in a jump
    // or a return, so control cannot run off a routine's end.
    std::vector<std::uint32_t> owner(p.code.size(), UINT32_MAX);
    for (std::uint32_t k = 0; k < p.routines.size(); ++k) {
        const Routine &rt = p.routines[k];
        // entry < end makes each routine nonempty, so code[end - 1] exists.
        if (rt.entry >= rt.end || rt.end > p.code.size()) return false;
        if (!is_terminator(p.code[rt.end - 1].op)) return false;
        for (std::uint32_t pc = rt.entry; pc < rt.end; ++pc) {
            // An instruction claimed by two routines means they overlap, which is refused.
            if (owner[pc] != UINT32_MAX) return false;
            owner[pc] = k;
        }
    }
    for (std::uint32_t pc = 0; pc < p.code.size(); ++pc) {
        // Gaps not owned by any routine are refused, and every instruction is checked against the
        // frame of its owner.
        if (owner[pc] == UINT32_MAX || !check_instr(p, p.routines[owner[pc]], p.code[pc])) return false;
    }
    // Success leaves error empty.
    error.clear();
    return true;
}

std::string reseal(std::string_view code) {
    // Input shorter than a header is returned unchanged.
    if (code.size() < 16) return std::string(code);
    const std::string_view payload = code.substr(16);
    Writer head;
    // Keeps the marker and format and rewrites the size and checksum for the payload as given.
    // decode's header test then passes, but its structural checks still apply.
    head.out.append(code.substr(0, 8));
    head.u32(static_cast<std::uint32_t>(payload.size()));
    head.u32(fnv1a(payload));
    return head.out + std::string(payload);
}

// Prints a header line per routine, then one line per instruction, with s for slot and base
// operands, g for globals and @ for jump targets. Import, routine and builtin operands are used as
// indices without checks, so p should be a program that decode accepts.
std::string disassemble(const Program &p) {
    std::string out;
    for (std::size_t k = 0; k < p.routines.size(); ++k) {
        const Routine &rt = p.routines[k];
        out += "routine " + std::to_string(k) + " " + rt.name + " slots " + std::to_string(rt.nslots) + "\n";
        for (std::uint32_t pc = rt.entry; pc < rt.end; ++pc) {
            const Instr &in = p.code[pc];
            const OpInfo &info = kOpInfo[static_cast<int>(in.op)];
            out += "  " + std::to_string(pc) + "\t" + info.name;
            const std::int32_t v[4] = {in.a, in.b, in.c, in.d};
            for (int j = 0; j < 4; ++j) {
                switch (info.kind[j]) {
                    case Opnd::None: break;
                    case Opnd::Slot:
                    case Opnd::Base: out += " s" + std::to_string(v[j]); break;
                    case Opnd::Global: out += " g" + std::to_string(v[j]); break;
                    case Opnd::Jump: out += " @" + std::to_string(v[j]); break;
                    case Opnd::Builtin: out += std::string(" ") + builtin_name(static_cast<Builtin>(v[j])); break;
                    case Opnd::Host: out += " " + p.imports[static_cast<std::size_t>(v[j])].name; break;
                    case Opnd::Routine: out += " " + p.routines[static_cast<std::size_t>(v[j])].name; break;
                    default: out += " " + std::to_string(v[j]); break;
                }
            }
            out += "\n";
        }
    }
    return out;
}

}  // namespace pscript::detail
