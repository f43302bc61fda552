// The compiled form of a script and its byte-string encoding.
//
// Code is a register machine: every instruction names slots of the current
// routine's frame directly. A frame holds, in this order, the function
// result, the parameters, the local variables, the routine's constants
// (loaded when the frame is entered) and the temporaries. The main program's
// frame sits at the bottom of the stack and its variables are the globals,
// which routines reach with the G operands.
//
// Each opcode lists the kind of each of its operands; one table serves the
// compiler (slot relocation), the loader (checking every operand of every
// instruction before anything runs) and the disassembler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pscript::detail {

// Operand kinds.
enum class Opnd : std::uint8_t {
    None,     // must be 0
    Slot,     // frame slot
    Base,     // where a callee's frame starts: a frame slot or the frame's end
    Global,   // global slot
    Jump,     // instruction index inside the same routine
    Imm,      // signed immediate
    Count,    // slot count, with the slot operand before it forming a range
    Routine,  // routine index
    Host,     // host import index
    Builtin,  // builtin routine number
    Bounds,   // static array bounds table index
    Layout,   // element layout table index
};

// X(name, a, b, c, d)
#define PSCRIPT_OPCODES(X)               \
    X(MOV, Slot, Slot, None, None)       \
    X(MOVE, Slot, Slot, None, None)      \
    X(MOVN, Slot, Slot, Count, None)     \
    X(GETG, Slot, Global, None, None)    \
    X(SETG, Global, Slot, None, None)    \
    X(GETGN, Slot, Global, Count, None)  \
    X(SETGN, Global, Slot, Count, None)  \
    X(SETI, Slot, Imm, None, None)       \
    X(NILA, Slot, None, None, None)      \
    X(REFL, Slot, Slot, None, None)      \
    X(REFG, Slot, Global, None, None)    \
    X(REFFLD, Slot, Imm, None, None)     \
    X(REFIDX, Slot, Slot, None, Bounds)  \
    X(REFDYN, Slot, Slot, Slot, None)    \
    X(LOADR, Slot, Slot, Imm, None)      \
    X(STORER, Slot, Slot, Imm, None)     \
    X(LOADRN, Slot, Slot, Count, None)   \
    X(STORERN, Slot, Slot, Count, None)  \
    X(ADD32, Slot, Slot, Slot, None)     \
    X(SUB32, Slot, Slot, Slot, None)     \
    X(MUL32, Slot, Slot, Slot, None)     \
    X(DIV32, Slot, Slot, Slot, None)     \
    X(MOD32, Slot, Slot, Slot, None)     \
    X(SHL32, Slot, Slot, Slot, None)     \
    X(SHR32, Slot, Slot, Slot, None)     \
    X(NEG32, Slot, Slot, None, None)     \
    X(INC32, Slot, Imm, None, None)      \
    X(ADD64, Slot, Slot, Slot, None)     \
    X(SUB64, Slot, Slot, Slot, None)     \
    X(MUL64, Slot, Slot, Slot, None)     \
    X(DIV64, Slot, Slot, Slot, None)     \
    X(MOD64, Slot, Slot, Slot, None)     \
    X(SHL64, Slot, Slot, Slot, None)     \
    X(SHR64, Slot, Slot, Slot, None)     \
    X(NEG64, Slot, Slot, None, None)     \
    X(NOT, Slot, Slot, None, None)       \
    X(INC64, Slot, Imm, None, None)      \
    X(AND, Slot, Slot, Slot, None)       \
    X(OR, Slot, Slot, Slot, None)        \
    X(XOR, Slot, Slot, Slot, None)       \
    X(NARROW, Slot, Slot, Imm, None)     \
    X(BNOT, Slot, Slot, None, None)      \
    X(CHR, Slot, Slot, None, None)       \
    X(I2F, Slot, Slot, None, None)       \
    X(SINGLE, Slot, Slot, None, None)    \
    X(FADD, Slot, Slot, Slot, None)      \
    X(FSUB, Slot, Slot, Slot, None)      \
    X(FMUL, Slot, Slot, Slot, None)      \
    X(FDIV, Slot, Slot, Slot, None)      \
    X(FNEG, Slot, Slot, None, None)      \
    X(EQI, Slot, Slot, Slot, None)       \
    X(NEI, Slot, Slot, Slot, None)       \
    X(LTI, Slot, Slot, Slot, None)       \
    X(LEI, Slot, Slot, Slot, None)       \
    X(GTI, Slot, Slot, Slot, None)       \
    X(GEI, Slot, Slot, Slot, None)       \
    X(EQF, Slot, Slot, Slot, None)       \
    X(NEF, Slot, Slot, Slot, None)       \
    X(LTF, Slot, Slot, Slot, None)       \
    X(LEF, Slot, Slot, Slot, None)       \
    X(GTF, Slot, Slot, Slot, None)       \
    X(GEF, Slot, Slot, Slot, None)       \
    X(EQS, Slot, Slot, Slot, None)       \
    X(NES, Slot, Slot, Slot, None)       \
    X(LTS, Slot, Slot, Slot, None)       \
    X(LES, Slot, Slot, Slot, None)       \
    X(GTS, Slot, Slot, Slot, None)       \
    X(GES, Slot, Slot, Slot, None)       \
    X(JMP, Jump, None, None, None)       \
    X(JT, Slot, Jump, None, None)        \
    X(JF, Slot, Jump, None, None)        \
    X(JEQ, Slot, Slot, Jump, None)       \
    X(JNE, Slot, Slot, Jump, None)       \
    X(JLT, Slot, Slot, Jump, None)       \
    X(JLE, Slot, Slot, Jump, None)       \
    X(JGT, Slot, Slot, Jump, None)       \
    X(JGE, Slot, Slot, Jump, None)       \
    X(FORUP, Slot, Slot, Jump, None)     \
    X(FORDN, Slot, Slot, Jump, None)     \
    X(CONCAT, Slot, Slot, Slot, None)    \
    X(APPEND, Slot, Slot, None, None)    \
    X(APPENDR, Slot, Slot, None, None)   \
    X(CHR2S, Slot, Slot, None, None)     \
    X(STRCHR, Slot, Slot, Slot, None)    \
    X(STRSET, Slot, Slot, Slot, None)    \
    X(STRSETR, Slot, Slot, Slot, None)   \
    X(LEN, Slot, Slot, None, None)       \
    X(SETLENS, Slot, Slot, None, None)   \
    X(SETLENA, Slot, Slot, Layout, None) \
    X(CALL, Routine, Base, None, None)   \
    X(CALLH, Host, Slot, Count, None)    \
    X(CALLB, Builtin, Slot, Count, None) \
    X(RET, None, None, None, None)       \
    X(TRYEXC, Jump, Slot, None, None)    \
    X(TRYFIN, Jump, Slot, None, None)    \
    X(POPTRY, None, None, None, None)    \
    X(ENDFIN, Slot, None, None, None)

enum class Op : std::uint8_t {
#define PSCRIPT_ENUM(name, a, b, c, d) name,
    PSCRIPT_OPCODES(PSCRIPT_ENUM)
#undef PSCRIPT_ENUM
    Count_
};

constexpr int kOpCount = static_cast<int>(Op::Count_);

struct OpInfo {
    const char *name;
    Opnd kind[4];
};

extern const OpInfo kOpInfo[kOpCount];

// One instruction: opcode and four operands; d only ever holds a table index.
struct Instr {
    Op op = Op::RET;
    std::uint8_t unused = 0;
    std::uint16_t d = 0;
    std::int32_t a = 0, b = 0, c = 0;
};

static_assert(sizeof(Instr) == 16);

// Builtin routines called through CALLB: their numbers are part of the
// compiled code, so append new ones at the end.
enum class Builtin : std::uint8_t {
    IntToStr,
    StrToInt,
    StrToInt64,
    StrToIntDef,
    FloatToStr,
    StrToFloat,
    Format,  // count: the format and the arguments
    Copy,
    Pos,
    Delete,  // the first argument is a Ref
    Insert,  // the second argument is a Ref
    UpperCase,
    LowerCase,
    Trim,
    TrimLeft,
    TrimRight,
    StringReplace,
    Round,
    Trunc,
    AbsI,
    AbsF,
    Sqrt,
    MinI,
    MaxI,
    MinF,
    MaxF,
    AppendFormat,  // a Ref to a string, then what Format takes: appends to the string
    Count_
};

constexpr int kBuiltinCount = static_cast<int>(Builtin::Count_);

// The fixed argument count of a builtin, or -1 when the count varies (Format
// takes at least one).
int builtin_arity(Builtin b);
const char *builtin_name(Builtin b);

// Slot types of a run of frame slots or array element slots.
struct TagRun {
    std::uint8_t tag;  // Tag: Int, Float, Str or Arr
    std::uint32_t count;
};

struct Constant {
    std::uint8_t tag;  // Tag: Int, Float or Str
    std::int64_t i = 0;
    double f = 0;
    std::string s;
};

struct Bounds {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    std::uint32_t esz = 1;
};

// One element layout of a dynamic array: its slots' types.
struct Layout {
    std::vector<TagRun> runs;
    std::uint32_t slots() const;
};

// Kinds of host parameters and results. Char parameters travel as strings
// of one character; Boolean results are made 0 or 1.
enum class HostKind : std::uint8_t {
    None = 0,
    Int = 1,
    Float = 2,
    Str = 3,
    Bool = 4
};

// A host routine the code calls: its name and the kinds of its parameters
// and result (None for a procedure).
struct Import {
    std::string name;
    std::vector<std::uint8_t> params;
    std::uint8_t result = 0;
};

// A routine's frame is entered by setting the slots its init runs cover, from
// slot 0 on, to the empty value of their type (a Nil run leaves the caller's
// arguments alone), and the slots from cbase on to its constants.
struct Routine {
    std::string name;
    std::uint32_t entry = 0;    // first instruction
    std::uint32_t end = 0;      // one past the last
    std::uint32_t nslots = 0;   // frame size
    std::uint32_t nresult = 0;  // result slots, kept for the caller on return
    std::vector<TagRun> init;
    std::uint32_t cbase = 0;            // first constant slot
    std::vector<std::uint32_t> consts;  // constant table index per constant slot
};

struct LineEntry {
    std::uint32_t pc;
    std::uint32_t line;
};

struct Program {
    std::vector<Constant> constants;
    std::vector<Layout> layouts;
    std::vector<Bounds> bounds;
    std::vector<Import> imports;
    std::uint32_t nglobals = 0;
    std::vector<Routine> routines;  // routines[0] is the main program
    std::vector<Instr> code;
    std::vector<LineEntry> lines;  // ascending pc; a line holds until the next entry

    int line_of(std::uint32_t pc) const;
};

std::string encode(const Program &p);

// Decodes and checks a byte string; on failure returns false with the reason.
// A program that passes can be run without any out-of-range access: every
// operand is within its table or frame and control never leaves a routine.
bool decode(std::string_view bytes, Program &p, std::string &error);

// The byte string of a payload changed in place, with its header made to
// match again: for tests and the fuzzer, which check what the loader does
// with code that is consistent but wrong.
std::string reseal(std::string_view code);

// One line per instruction, for the tests and for debugging.
std::string disassemble(const Program &p);

}  // namespace pscript::detail
