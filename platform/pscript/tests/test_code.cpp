// The compiled code: its byte string round-trips, and the loader refuses
// every inconsistency, so that damaged or forged code never runs off its
// tables or frames.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "bytecode.h"
#include "script_host.h"
#include "value.h"

namespace pscript::test {
namespace {

using detail::Instr;
using detail::Op;
using detail::Program;

// Uses every instruction the forgeries below look for. Worked output: grid[3] is 2 / 2, printed as
// 1.0. The while loop stops at the first space of "a=0 b=1 ...", which is the fourth character, so
// i ends at 3.
constexpr const char *kSample = R"(
type TItem = record name: string; n: Integer; end;
var items: array of TItem; grid: array[1..3] of Double; i: Integer; s: string; first, other: TItem;
function Label(const it: TItem): string;
begin
  Result := it.name + '=' + IntToStr(it.n);
end;
begin
  SetLength(items, 3);
  for i := 0 to High(items) do
  begin
    items[i].name := Chr(Ord('a') + i);
    items[i].n := i * i;
    grid[i + 1] := i / 2;
  end;
  try
    for i := 0 to 2 do s := s + Label(items[i]) + ' ';
  finally
    s := s + Format('%.1f', [grid[3]]);
  end;
  first.name := 'z';
  other := first;
  i := 0;
  while s[i + 1] <> ' ' do Inc(i);
  PSWrite(s + other.name + IntToStr(i));
end.)";

// The output is checked first, so every test starts from code known to run correctly.
std::string sample_code() {
    ScriptHost host;
    const Outcome o = host.run(kSample);
    EXPECT_TRUE(o.ran) << o.messages << o.error;
    EXPECT_EQ(o.output, "a=0 b=1 c=4 1.0z3");
    return o.code;
}

Program decoded(const std::string &code) {
    Program p;
    std::string error;
    EXPECT_TRUE(detail::decode(code, p, error)) << error;
    return p;
}

TEST(Code, DecodesAndEncodesToTheSameBytes) {
    const std::string code = sample_code();
    EXPECT_EQ(detail::encode(decoded(code)), code);
}

struct Forgery {
    const char *name;
    std::function<void(Program &)> change;
};

// Each change leaves the byte string well formed but the program wrong.
TEST(Code, LoaderRefusesInconsistentPrograms) {
    const std::string code = sample_code();
    const Program good = decoded(code);
    // Returns the first instruction with op. If there is none it records a failure and returns 0,
    // so the forgery still runs.
    auto find = [](const Program &p, Op op) {
        for (std::size_t k = 0; k < p.code.size(); ++k) {
            if (p.code[k].op == op) return k;
        }
        ADD_FAILURE() << "no instruction " << detail::kOpInfo[static_cast<int>(op)].name;
        return std::size_t{0};
    };
    // routines[0] is the main program, which is why a CALL of 0 is refused; its slot count is the
    // first slot past the main frame.
    const std::uint32_t main_slots = good.routines[0].nslots;
    const Forgery forgeries[] = {
        {"UnknownOpcode", [](Program &p) { p.code[0].op = static_cast<Op>(250); }},
        {"SlotBeyondFrame",
         [&](Program &p) { p.code[find(p, Op::STRCHR) - 0].a = static_cast<std::int32_t>(main_slots); }},
        {"NegativeSlot", [&](Program &p) { p.code[find(p, Op::FORUP)].a = -1; }},
        {"JumpIntoAnotherRoutine", [&](Program &p) { p.code[find(p, Op::FORUP)].c = 0; }},
        {"JumpPastTheEnd", [&](Program &p) { p.code[find(p, Op::JMP)].a = static_cast<std::int32_t>(p.code.size()); }},
        {"CallOfTheMainProgram", [&](Program &p) { p.code[find(p, Op::CALL)].a = 0; }},
        {"CallOfNoRoutine", [&](Program &p) { p.code[find(p, Op::CALL)].a = 7; }},
        {"UnknownBuiltin", [&](Program &p) { p.code[find(p, Op::CALLB)].a = 200; }},
        {"BuiltinWithWrongCount", [&](Program &p) { p.code[find(p, Op::CALLB)].c = 5; }},
        {"HostWithWrongCount", [&](Program &p) { p.code[find(p, Op::CALLH)].c = 2; }},
        {"UnknownHost", [&](Program &p) { p.code[find(p, Op::CALLH)].a = 3; }},
        {"UnknownLayout", [&](Program &p) { p.code[find(p, Op::SETLENA)].c = 9; }},
        {"RangeBeyondFrame",
         [&](Program &p) {
             Instr &in = p.code[find(p, Op::MOVN)];
             in.c = static_cast<std::int32_t>(main_slots);
         }},
        {"UnusedOperandSet", [&](Program &p) { p.code[find(p, Op::RET)].b = 1; }},
        {"RoutineWithoutReturn", [](Program &p) { p.code[p.routines[1].end - 1].op = Op::MOV; }},
        {"OverlappingRoutines", [](Program &p) { p.routines[1].end += 1; }},
        {"InstructionOfNoRoutine", [](Program &p) { p.routines[1].entry += 1; }},
        {"FrameTooLarge", [](Program &p) { p.routines[1].nslots = 1u << 25; }},
        {"InitPastTheFrame",
         [](Program &p) {
             p.routines[1].init.push_back({1, 1000});
         }},
        {"ConstantSlotsPastTheFrame", [](Program &p) { p.routines[1].cbase = p.routines[1].nslots; }},
        {"UnknownConstant", [](Program &p) { p.routines[0].consts[0] = 1000; }},
        {"NotANumber",
         [](Program &p) {
             // Every Float constant is made NaN.
             for (detail::Constant &c : p.constants) {
                 if (c.tag == static_cast<std::uint8_t>(detail::Tag::Float))
                     c.f = std::numeric_limits<double>::quiet_NaN();
             }
         }},
        {"GlobalsBeyondMainFrame", [&](Program &p) { p.nglobals = main_slots + 1; }},
        {"EmptyLayout", [](Program &p) { p.layouts[0].runs.clear(); }},
        {"ReversedBounds", [](Program &p) { p.bounds[0].hi = p.bounds[0].lo - 1; }},
        {"HugeBounds", [](Program &p) { p.bounds[0].hi = INT64_MAX; }},
        {"LineAfterTheCode",
         [](Program &p) {
             // The entry names an instruction index equal to code.size(), which has no
             // instruction.
             p.lines.push_back({static_cast<std::uint32_t>(p.code.size()), 1});
         }},
        {"NoRoutines", [](Program &p) { p.routines.clear(); }},
    };
    // Each forgery changes a fresh copy of the good program and is encoded again, so the bytes are
    // well formed and only the decoder's consistency checks can refuse it; every refusal uses the
    // same message.
    for (const Forgery &f : forgeries) {
        Program p = good;
        f.change(p);
        Program out;
        std::string error;
        EXPECT_FALSE(detail::decode(detail::encode(p), out, error)) << f.name;
        EXPECT_EQ(error, "Invalid compiled code") << f.name;
    }
}

// Code that passes the loader but mixes up kinds of values stops with an
// error instead of reading a string as a number.
TEST(Code, MixedUpValuesStopTheRun) {
    ScriptHost host;
    Outcome o =
        host.run("var s: string; i, j: Integer; begin s := 'x'; j := 2; i := j + 1; PSWrite(IntToStr(i)); end.");
    ASSERT_TRUE(o.ran);
    Program p = decoded(o.code);
    bool changed = false;
    for (Instr &in : p.code) {
        // Slot 0 lies inside the frame, so the program still loads and the mix-up is caught at run
        // time.
        if (in.op == Op::ADD32) {
            in.b = 0;  // the slot of s
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    o.code = detail::encode(p);
    o.output.clear();
    const Outcome r = host.execute(o);
    EXPECT_TRUE(r.loaded) << r.error;
    EXPECT_FALSE(r.ran);
    // The run error uses the same text as the loader's refusal.
    EXPECT_EQ(r.error, "Invalid compiled code");
}

// Every single byte of the payload changed in turn, with the header made to
// match: the loader refuses the result or the run ends one way or another.
TEST(Code, EveryChangedByteIsSafe) {
    const std::string code = sample_code();
    ScriptHost host;
    int loaded = 0;
    for (std::size_t k = 16; k < code.size(); ++k) {
        // Three flips per byte: the lowest bit, the highest bit, and all eight bits.
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string bad = code;
            bad[k] = static_cast<char>(static_cast<unsigned char>(bad[k]) ^ flip);
            Outcome o;
            o.code = detail::reseal(bad);
            // The small limits bound each run, since a changed loop or length could otherwise run
            // long; the test only requires that every execute returns.
            o = host.execute(o, Limits{10000, 1u << 22, 1000});
            // loaded adds 1 for each change the loader accepts.
            loaded += o.loaded;
        }
    }
    // Some changes (a constant's text, a line number) leave good code.
    EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace pscript::test
