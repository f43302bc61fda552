// The engine as the script host uses it: compiler messages and code, host
// declarations, the uses handler, loading and running, host functions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "script_host.h"

namespace pscript::test {
namespace {

// Two compiles of the same source must give byte-equal code. A failed compile leaves no code and
// one message whose line and column start at 1: the x in "begin x end." is the seventh character.
TEST(CompilerApi, CodeOnlyOnSuccessAndTheSameForTheSameSource) {
    Compiler c;
    ASSERT_TRUE(c.declare_host("procedure PSWrite(const s: string);"));
    const char *source = "var i: Integer; begin for i := 1 to 3 do PSWrite(IntToStr(i)); end.";
    ASSERT_TRUE(c.compile(source));
    EXPECT_TRUE(c.messages().empty());
    const std::string first = c.code();
    EXPECT_FALSE(first.empty());
    ASSERT_TRUE(c.compile(source));
    EXPECT_EQ(c.code(), first);

    ASSERT_FALSE(c.compile("begin x end."));
    EXPECT_TRUE(c.code().empty());
    ASSERT_EQ(c.messages().size(), 1u);
    const Message &m = c.messages()[0];
    EXPECT_EQ(m.kind, Message::Kind::Error);
    EXPECT_EQ(m.line, 1);
    EXPECT_EQ(m.column, 7);
    EXPECT_EQ(m.description, "Unknown identifier 'x'");
    EXPECT_EQ(m.text(), "Error 1:7: Unknown identifier 'x'");

    // A later success clears the messages.
    ASSERT_TRUE(c.compile(source));
    EXPECT_TRUE(c.messages().empty());
}

struct BadHeading {
    const char *heading;
    const char *message;
};

// Each case gets a fresh compiler that already holds PSWrite, so the last case tests a repeated
// declaration. Errors about a parameter or result kind point at the routine's name (column 11 is
// P, 10 is F), while lookup and syntax errors point at the token itself (TPoint at 15, the second
// procedure at 14).
TEST(CompilerApi, HostHeadingsAreChecked) {
    const BadHeading cases[] = {
        {"procedure P(var s: string);", "Error 1:11: In a host declaration: A host routine takes no var parameters"},
        {"procedure P(a: array of Integer);",
         "Error 1:11: In a host declaration: Type 'array of Integer' is not supported for host routines"},
        {"function F: Char;",
         "Error 1:10: In a host declaration: Result type 'Char' is not supported for host routines"},
        {"function F(x: TPoint): Integer;", "Error 1:15: In a host declaration: Unknown identifier 'TPoint'"},
        {"procedure;", "Error 1:10: In a host declaration: identifier expected but ';' found"},
        {"procedure P; procedure Q;",
         "Error 1:14: In a host declaration: end of the declaration expected but 'procedure' found"},
        {"begin end.", "Error 1:1: In a host declaration: 'procedure' or 'function' expected but 'begin' found"},
        {"procedure PSWrite(const s: string);", "Error 1:1: Host routine 'PSWRITE' is already declared"},
    };
    for (const BadHeading &b : cases) {
        Compiler c;
        ASSERT_TRUE(c.declare_host("procedure PSWrite(const s: string);"));
        EXPECT_FALSE(c.declare_host(b.heading)) << b.heading;
        ASSERT_EQ(c.messages().size(), 1u) << b.heading;
        EXPECT_EQ(c.messages()[0].text(), b.message) << b.heading;
    }
}

TEST(CompilerApi, UsesHandlerDecidesAboutUnits) {
    Compiler c;
    std::vector<std::string> asked;
    // The handler receives the compiler so it can declare the unit's routines, and its answer
    // decides whether the unit exists.
    c.on_uses([&](Compiler &self, std::string_view unit) {
        asked.emplace_back(unit);
        if (unit != "Extras") return false;
        return self.declare_host("function Twice(x: Integer): Integer;");
    });
    // Every unit is asked in order. The false answer for SysUtils fails the compile at that name,
    // column 14 of the first line.
    EXPECT_FALSE(c.compile("uses Extras, SysUtils;\nbegin end."));
    EXPECT_EQ(asked, (std::vector<std::string>{"Extras", "SysUtils"}));
    ASSERT_EQ(c.messages().size(), 1u);
    EXPECT_EQ(c.messages()[0].text(), "Error 1:14: Unit 'SysUtils' not found");

    // The unit's routine is there for the program and for the executor.
    Compiler d;
    ASSERT_TRUE(d.declare_host("procedure PSWrite(const s: string);"));
    // The unit name arrives as written in the source, and this handler compares it
    // case-sensitively.
    d.on_uses([](Compiler &self, std::string_view unit) {
        return unit == "extras" && self.declare_host("function Twice(x: Integer): Integer;");
    });
    ASSERT_TRUE(d.compile("program P; uses extras;\nbegin PSWrite(IntToStr(Twice(21))); end."))
        << d.messages()[0].text();
    Executor x;
    std::string out;
    // The executor needs a binding for each host routine the code uses, including the one the unit
    // declared.
    x.bind("PSWrite", [&](Call &call) { out += call.string(0); });
    x.bind("Twice", [](Call &call) { call.set_result(2 * call.integer(0)); });
    ASSERT_TRUE(x.load(d.code())) << x.error_text();
    ASSERT_TRUE(x.run()) << x.error_text();
    EXPECT_EQ(out, "42");
}

TEST(CompilerApi, HostRoutinesShadowStandardOnes) {
    Compiler c;
    ASSERT_TRUE(c.declare_host("procedure PSWrite(const s: string);"));
    ASSERT_TRUE(c.declare_host("function Trim(const s: string): string;"));
    ASSERT_TRUE(c.compile("begin PSWrite(Trim(' a ')); end."));
    Executor x;
    std::string out;
    x.bind("PSWrite", [&](Call &call) { out += call.string(0); });
    // Output "host" rather than "a" shows that the declared host routine replaced the standard
    // Trim.
    x.bind("Trim", [](Call &call) { call.set_result("host"); });
    ASSERT_TRUE(x.load(c.code()));
    ASSERT_TRUE(x.run());
    EXPECT_EQ(out, "host");
}

// Records a failure instead of stopping and returns the code, which is empty if compilation
// failed.
std::string compile_or_fail(const std::vector<const char *> &headings, const char *source) {
    Compiler c;
    for (const char *h : headings) EXPECT_TRUE(c.declare_host(h)) << h;
    EXPECT_TRUE(c.compile(source)) << (c.messages().empty() ? "" : c.messages()[0].text());
    return c.code();
}

TEST(ExecutorApi, RefusesWhatIsNotGoodCode) {
    const std::string code = compile_or_fail({"procedure PSWrite(const s: string);"}, "begin PSWrite('x'); end.");
    Executor x;
    // Running before any load fails.
    EXPECT_FALSE(x.run());
    EXPECT_EQ(x.error_text(), "No code loaded");

    EXPECT_FALSE(x.load(""));
    EXPECT_EQ(x.error_text(), "Not compiled code");
    EXPECT_FALSE(x.load("begin PSWrite('x'); end."));
    EXPECT_EQ(x.error_text(), "Not compiled code");
    std::string flipped = code;
    // A single flipped bit or a missing last byte counts as damage, while text that was never
    // compiled is reported differently.
    flipped[flipped.size() / 2] ^= 0x10;
    EXPECT_FALSE(x.load(flipped));
    EXPECT_EQ(x.error_text(), "Damaged compiled code");
    EXPECT_FALSE(x.load(code.substr(0, code.size() - 1)));
    EXPECT_EQ(x.error_text(), "Damaged compiled code");
    std::string other = code;
    other[4] = 9;  // another version of the format
    EXPECT_FALSE(x.load(other));
    EXPECT_EQ(x.error_text(), "Compiled code of another version");

    // Good code whose host function is not bound.
    EXPECT_FALSE(x.load(code));
    // A load that fails over an unbound host leaves nothing loaded, as the next run shows.
    EXPECT_EQ(x.error_text(), "Host function 'PSWRITE' is not bound");
    EXPECT_FALSE(x.run());
    EXPECT_EQ(x.error_text(), "No code loaded");

    std::string out;
    // The lower-case name still matches the declared PSWRITE. A successful load clears the
    // previous error text.
    x.bind("pswrite", [&](Call &call) { out += call.string(0); });
    ASSERT_TRUE(x.load(code));
    EXPECT_TRUE(x.error_text().empty());
    ASSERT_TRUE(x.run());
    EXPECT_EQ(out, "x");
}

// Every run starts afresh: globals are empty again, and the code stays
// loaded; binding a name again replaces the function.
TEST(ExecutorApi, RunsAgainFromAFreshState) {
    const std::string code =
        compile_or_fail({"procedure PSWrite(const s: string);"},
                        "var n: Integer; s: string; begin Inc(n); s := s + 'a'; PSWrite(IntToStr(n) + s); end.");
    Executor x;
    std::string out;
    x.bind("PSWrite", [&](Call &call) { out += call.string(0); });
    ASSERT_TRUE(x.load(code));
    ASSERT_TRUE(x.run());
    ASSERT_TRUE(x.run());
    // Both runs print "1a", so n and s start at zero and empty each time.
    EXPECT_EQ(out, "1a1a");
    // Rebinding takes effect on the next run without reloading.
    x.bind("PSWrite", [&](Call &call) { out += "<" + std::string(call.string(0)) + ">"; });
    ASSERT_TRUE(x.run());
    EXPECT_EQ(out, "1a1a<1a>");
}

TEST(ExecutorApi, ErrorPositionAndLine) {
    const std::string code = compile_or_fail({}, "var a, b: Integer;\nbegin\n  a := 1;\n\n  b := a div (a - 1);\nend.");
    Executor x;
    ASSERT_TRUE(x.load(code));
    EXPECT_FALSE(x.run());
    EXPECT_EQ(x.error_text(), "Division by zero");
    EXPECT_EQ(x.error_line(), 5);
    const std::int64_t at = x.error_position();
    EXPECT_GT(at, 0);
    // The same failure at the same place every time.
    EXPECT_FALSE(x.run());
    EXPECT_EQ(x.error_position(), at);
}

// Host functions of every declared kind: arguments in their types, results
// converted to the declared type, failures as run-time errors.
TEST(ExecutorApi, HostFunctionsTheirArgumentsAndResults) {
    const std::vector<const char *> headings = {
        "procedure PSWrite(const s: string);",
        "function Twice(x: Integer): Integer;",
        "function Half(x: Double): Double;",
        "function AsFloat(x: Integer): Double;",
        "function Truth(x: Integer): Boolean;",
        "function Letter(c: Char): string;",
        "function Unset: string;",
        "procedure Refuse(const why: string);",
        "procedure Throw;",
        "function WrongArgument(x: Integer): Integer;",
        "procedure ResultOfProcedure;",
    };
    Executor x;
    std::string out;
    x.bind("PSWrite", [&](Call &c) { out += c.string(0); });
    x.bind("Twice", [](Call &c) { c.set_result(2 * c.integer(0)); });
    x.bind("Half", [](Call &c) { c.set_result(c.real(0) / 2); });
    // An integer result for a Double function is converted, so AsFloat(2) / 4 prints 0.5.
    x.bind("AsFloat", [](Call &c) { c.set_result(c.integer(0)); });
    // The script tests b = True, so the returned 7 must arrive as exactly True.
    x.bind("Truth", [](Call &c) { c.set_result(c.integer(0)); });
    // The expected output "<q>1" needs c.size() to be 1 for this call.
    x.bind("Letter", [](Call &c) { c.set_result("<" + std::string(c.string(0)) + ">" + std::to_string(c.size())); });
    // Setting no result gives the empty string, shown as "[]".
    x.bind("Unset", [](Call &) {});
    // c.fail raises an error the script's except block catches; ExceptionMessage then returns its
    // text.
    x.bind("Refuse", [](Call &c) { c.fail("refused: " + std::string(c.string(0))); });
    // A C++ exception from a host ends the run, with the routine's upper-case name before its
    // message.
    x.bind("Throw", [](Call &) { throw std::runtime_error("broken"); });
    x.bind("WrongArgument", [](Call &c) { c.set_result(static_cast<std::int64_t>(c.string(0).size())); });
    x.bind("ResultOfProcedure", [](Call &c) { c.set_result(true); });

    const std::string good = compile_or_fail(headings, R"(
var b: Boolean;
begin
  b := Truth(7);
  if b and (b = True) then PSWrite('T');
  PSWrite(IntToStr(Twice(21)) + ' ' + FloatToStr(Half(3)) + ' ' + FloatToStr(AsFloat(2) / 4) + ' ' + Letter('q') + '[' + Unset + ']');
  try
    Refuse('x');
  except
    PSWrite(' ' + ExceptionMessage);
  end;
end.)");
    ASSERT_TRUE(x.load(good)) << x.error_text();
    ASSERT_TRUE(x.run()) << x.error_text();
    EXPECT_EQ(out, "T42 1.5 0.5 <q>1[] refused: x");

    // Each source is loaded into the same executor, and every load replaces the previous code.
    const struct {
        const char *source;
        const char *error;
    } failing[] = {
        {"begin Throw; end.", "THROW: broken"},
        {"begin PSWrite(IntToStr(WrongArgument(1))); end.", "WRONGARGUMENT: argument 1 is not a string"},
        {"begin ResultOfProcedure; end.", "RESULTOFPROCEDURE does not return a Boolean"},
    };
    for (const auto &f : failing) {
        ASSERT_TRUE(x.load(compile_or_fail(headings, f.source))) << f.source;
        EXPECT_FALSE(x.run()) << f.source;
        EXPECT_EQ(x.error_text(), f.error);
    }
}

// A host function may not run or load code on the executor that called it.
TEST(ExecutorApi, NoRunInsideARun) {
    Executor x;
    bool nested_run = true, nested_load = true;
    std::string code = compile_or_fail({"procedure Again;"}, "begin Again; end.");
    // Both nested calls must report failure while the outer run still succeeds.
    x.bind("Again", [&](Call &) {
        nested_run = x.run();
        nested_load = x.load(code);
    });
    ASSERT_TRUE(x.load(code));
    EXPECT_TRUE(x.run()) << x.error_text();
    EXPECT_FALSE(nested_run);
    EXPECT_FALSE(nested_load);
}

// Scripts reach nothing outside: the names that would reach files, the
// environment or other programs do not exist.
TEST(ExecutorApi, ScriptsSeeOnlyTheHostFunctions) {
    ScriptHost host;
    for (const char *name : {"WriteLn('x')", "AssignFile(f, 'x')", "GetEnvironmentVariable('HOME')", "Exec('ls')",
                             "LoadLibrary('libc.so.6')", "Halt"}) {
        // Each name must be rejected at compile time as an unknown identifier.
        const Outcome o = host.run(std::string("begin ") + name + "; end.");
        EXPECT_FALSE(o.compiled) << name;
        EXPECT_NE(o.messages.find("Unknown identifier"), std::string::npos) << o.messages;
    }
}

}  // namespace
}  // namespace pscript::test
