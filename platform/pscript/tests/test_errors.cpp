// Every kind of compile error and run-time error: the exact message, where
// it points, and what happens to the script.
#include <gtest/gtest.h>

#include <string>

#include "script_host.h"

namespace pscript::test {
namespace {

// One source that must fail to compile. The expected message is the compiler's whole output,
// including the "Error line:column: " prefix and the trailing newline, so a second message or a
// shifted position fails the case.
struct CompileCase {
    const char *name;
    const char *source;
    const char *message;  // the compiler's one message
};

const CompileCase kCompileErrors[] = {
    {"MissingSemicolon", "begin PSWrite('a') PSWrite('b') end.",
     "Error 1:20: ';' expected but identifier 'PSWrite' found\n"},
    {"UnknownIdentifier", "var i: Integer;\nbegin\n  i := j + 1;\nend.", "Error 3:8: Unknown identifier 'j'\n"},
    {"AssignmentTypes", "var i: Integer;\nbegin\n  i := 'text';\nend.",
     "Error 3:8: Incompatible types in assignment: expected 'Integer' but got 'String'\n"},
    {"OperandTypes", "begin PSWrite('a' + 1); end.",
     "Error 1:19: Operator '+' not applicable to 'Char' and 'Integer'\n"},
    {"Redeclared", "var a: Integer; a: string;\nbegin end.", "Error 1:17: Identifier redeclared: 'a'\n"},
    {"TooManyArguments", "procedure P(x: Integer); begin end;\nbegin P(1, 2); end.",
     "Error 2:7: Too many actual parameters for 'P'\n"},
    {"VarParameterNeedsVariable", "procedure P(var x: Integer); begin end;\nbegin P(1); end.",
     "Error 2:9: Variable required for a var parameter\n"},
    {"VarParameterTypeMustMatch", "procedure P(var x: Integer); begin end;\nvar b: Byte;\nbegin P(b); end.",
     "Error 3:9: Types of actual and formal var parameters must be identical: expected 'Integer' but got 'Byte'\n"},
    {"ConstParameterIsReadOnly", "procedure P(const x: Integer);\nbegin\n  x := 1;\nend;\nbegin end.",
     "Error 3:3: Cannot assign to constant parameter 'x'\n"},
    {"ForVariableIsReadOnly", "var i: Integer;\nbegin\n  for i := 1 to 2 do i := 5;\nend.",
     "Error 3:22: Cannot assign to for loop variable 'i'\n"},
    {"BreakOutsideLoop", "begin\n  Break;\nend.", "Error 2:8: Break outside a loop\n"},
    {"UnterminatedString", "begin PSWrite('abc); end.", "Error 1:15: Unterminated string\n"},
    {"UnterminatedComment", "begin { never closed\nend.", "Error 1:7: Unterminated comment\n"},
    {"IllegalCharacter", "begin ? end.", "Error 1:7: Illegal character '?'\n"},
    {"IntegerTooLarge", "begin PSWrite(IntToStr(99999999999999999999)); end.",
     "Error 1:24: Integer constant too large\n"},
    {"NestedRoutine", "procedure A;\n  procedure B; begin end;\nbegin end;\nbegin end.",
     "Error 2:3: Nested routines are not supported\n"},
    {"ConstantDivisionByZero", "const X = 1 div 0;\nbegin end.", "Error 1:13: Division by zero\n"},
    {"DuplicateCaseLabel", "var i: Integer;\nbegin\n  case i of 1..3: ; 2: ; end;\nend.",
     "Error 3:21: Duplicate case label\n"},
    {"ForwardWithoutBody", "procedure P; forward;\nbegin end.", "Error 1:11: Unsatisfied forward declaration 'P'\n"},
    {"ExitValueInProcedure", "procedure P;\nbegin\n  Exit(1);\nend;\nbegin end.",
     "Error 3:8: Exit with a value is only possible in a function\n"},
    {"ConditionNotBoolean", "begin if 1 then ; end.", "Error 1:10: Boolean expression expected\n"},
    {"ProcedureHasNoValue", "procedure P; begin end;\nbegin PSWrite(P); end.",
     "Error 2:15: Procedure 'P' has no value\n"},
    {"MissingEnd", "begin PSWrite('a');", "Error 1:20: 'end' expected but end of file found\n"},
    {"ConstantOutOfRange", "var b: Byte;\nbegin b := 300; end.", "Error 2:12: Constant 300 does not fit in 'Byte'\n"},
    {"ConstantIndexOutOfRange", "var a: array[1..3] of Integer;\nbegin a[4] := 0; end.",
     "Error 2:9: Index 4 out of range 1..3\n"},
    {"UnitNotFound", "uses Classes;\nbegin end.", "Error 1:6: Unit 'Classes' not found\n"},
    {"NoFormatOfRecords", "type R = record x: Integer; end;\nvar p: R;\nbegin PSWrite(Format('%d', [p])); end.",
     "Error 3:29: Format cannot take an argument of type 'R'\n"},
    {"ExceptionClassesNotSupported", "begin try except on E: Exception do ; end; end.",
     "Error 1:18: Exception classes are not supported: use 'except' alone\n"},
};

// Parameterised fixture with no setup of its own; each kCompileErrors row becomes one test.
class CompileErrors : public ::testing::TestWithParam<CompileCase> {};

// A failed compile must report exactly the one expected message and leave o.code empty.
TEST_P(CompileErrors, OneMessageWithKindPositionAndText) {
    const CompileCase &c = GetParam();
    ScriptHost host;
    const Outcome o = host.run(c.source);
    EXPECT_FALSE(o.compiled);
    EXPECT_EQ(o.messages, c.message);
    EXPECT_TRUE(o.code.empty());
}

// The generator names each test after its row's name; GoogleTest requires these names to be unique
// and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, CompileErrors, ::testing::ValuesIn(kCompileErrors),
                         [](const ::testing::TestParamInfo<CompileCase> &i) { return std::string(i.param.name); });

// Sources that nest or chain without end are refused, not followed down
// until the native stack runs out.
TEST(CompileLimits, DeepNestingAndLongChainsAreRefused) {
    ScriptHost host;
    // 5000 parentheses around the literal 1, so the whole nest sits inside one expression on one
    // line.
    const std::string parens =
        "begin PSWrite(IntToStr(" + std::string(5000, '(') + "1" + std::string(5000, ')') + ")); end.";
    Outcome o = host.run(parens);
    EXPECT_FALSE(o.compiled);
    // Only the text is searched, because this check does not pin where the refusal points; the
    // full messages are printed on failure.
    EXPECT_NE(o.messages.find("Program nested too deeply"), std::string::npos) << o.messages;

    // 5000 nested compound statements, each closed with "end; ", inside the outer begin ... end.
    // This case checks only the message, not o.compiled.
    std::string blocks = "begin ";
    for (int k = 0; k < 5000; ++k) blocks += "begin ";
    for (int k = 0; k < 5000; ++k) blocks += "end; ";
    o = host.run(blocks + "end.");
    EXPECT_NE(o.messages.find("Program nested too deeply"), std::string::npos) << o.messages;

    std::string sum = "var i: Integer;\nbegin\n  i := i";
    for (int k = 0; k < 100000; ++k) sum += " + i";
    o = host.run(sum + ";\nend.");
    EXPECT_NE(o.messages.find("Error 3:"), std::string::npos) << o.messages;
    EXPECT_NE(o.messages.find("Expression too complex"), std::string::npos) << o.messages;

    // Constants folded along the way never grow deep.
    std::string ones = "const N = 1";
    // N folds to 1 plus 100000 ones, which is 100001, and the script writes that value back.
    for (int k = 0; k < 100000; ++k) ones += " + 1";
    o = host.run(ones + ";\nbegin PSWrite(IntToStr(N)); end.");
    // ASSERT ends the test here, so the output check never runs on a failed compile.
    ASSERT_TRUE(o.compiled) << o.messages;
    EXPECT_EQ(o.output, "100001");
}

// One script that compiles and loads but stops at run time. error is the exact text, and line is
// the 1-based source line of the failing statement.
struct RunCase {
    const char *name;
    const char *source;
    const char *error;
    int line;
    const char *output;  // what the script wrote before it stopped
};

const RunCase kRunErrors[] = {
    {"IntegerDivisionByZero", "var z: Integer;\nbegin\n  z := 0;\n  PSWrite('before');\n  z := 5 div z;\nend.",
     "Division by zero", 5, "before"},
    {"ModuloByZero", "var z: Integer;\nbegin\n  z := 5 mod z;\nend.", "Division by zero", 3, ""},
    {"FloatDivisionByZero", "var x: Double;\nbegin\n  x := 1 / x;\nend.", "Division by zero", 3, ""},
    {"FloatOverflow", "var x: Double;\nbegin\n  x := 1e308;\n  x := x * 10;\nend.", "Floating point overflow", 4, ""},
    {"StaticArrayIndex", "var a: array[1..3] of Integer; i: Integer;\nbegin\n  i := 4;\n  a[i] := 1;\nend.",
     "Index 4 out of range 1..3", 4, ""},
    {"DynamicArrayIndex", "var a: array of Integer;\nbegin\n  SetLength(a, 2);\n  a[2] := 1;\nend.",
     "Index 2 out of range 0..1", 4, ""},
    {"EmptyArrayIndex", "var a: array of Integer; i: Integer;\nbegin\n  i := a[0];\nend.",
     "Index 0 out of range: the array is empty", 3, ""},
    {"StringIndex", "var s: string;\nbegin\n  s := 'ab';\n  PSWrite(s[3]);\nend.", "String index 3 out of range 1..2",
     4, ""},
    {"CharacterCode", "var i: Integer;\nbegin\n  i := 256;\n  PSWrite(Chr(i));\nend.",
     "Character code 256 out of range 0..255", 4, ""},
    {"InvalidInteger", "begin\n  PSWrite(IntToStr(StrToInt('12a')));\nend.", "Invalid integer: '12a'", 2, ""},
    {"IntegerOutOfRange", "begin\n  PSWrite(IntToStr(StrToInt('2147483648')));\nend.", "Invalid integer: '2147483648'",
     2, ""},
    {"InvalidFloat", "begin\n  PSWrite(FloatToStr(StrToFloat('1,5')));\nend.", "Invalid number: '1,5'", 2, ""},
    {"RoundOutOfRange", "var x: Double;\nbegin\n  x := 1e30;\n  PSWrite(IntToStr(Round(x)));\nend.",
     "Round: value out of range", 4, ""},
    {"SquareRootOfNegative", "var x: Double;\nbegin\n  x := -1;\n  x := Sqrt(x);\nend.",
     "Square root of a negative number", 4, ""},
    {"FormatArgumentType", "begin\n  PSWrite(Format('%d', ['x']));\nend.",
     "Format: argument 1 for '%d' is not an integer", 2, ""},
    {"FormatMissingArgument", "begin\n  PSWrite(Format('%s %s', ['a']));\nend.", "Format: no argument for '%s'", 2, ""},
    {"FormatUnknownSpecifier", "begin\n  PSWrite(Format('%q', [1]));\nend.", "Format: unknown specifier '%q'", 2, ""},
    {"NegativeLength", "var a: array of Integer; n: Integer;\nbegin\n  n := -1;\n  SetLength(a, n);\nend.",
     "SetLength: negative length -1", 4, ""},
    {"StackOverflow", "procedure R(n: Integer);\nbegin\n  R(n + 1);\nend;\nbegin\n  R(0);\nend.", "Stack overflow", 3,
     ""},
    {"AbsurdSetLength", "var a: array of Integer;\nbegin\n  SetLength(a, 2000000000);\nend.", "Out of memory", 3, ""},
    {"StringDoubling", "var s: string;\nbegin\n  s := 'x';\n  while True do s := s + s;\nend.", "Out of memory", 4, ""},
    // Running out of stack, memory or steps ends the script: no except
    // block can catch it.
    {"FatalErrorsAreNotCaught",
     "procedure R; begin R; end;\nbegin\n  try\n    R;\n  except\n    PSWrite('caught');\n  end;\nend.",
     "Stack overflow", 1, ""},
    {"ErrorLeavesFinallyBlocks",
     "var z: Integer;\nbegin\n  try\n    PSWrite('a');\n    z := 1 div z;\n  finally\n    PSWrite('b');\n  end;\nend.",
     "Division by zero", 5, "ab"},
};

// Parameterised fixture for kRunErrors; each row becomes one test named after it.
class RunErrors : public ::testing::TestWithParam<RunCase> {};

// Compiling and loading are ASSERTed first, so a script that never ran cannot report a misleading
// error, line or output.
TEST_P(RunErrors, StopTheScriptWithTextAndPosition) {
    const RunCase &c = GetParam();
    ScriptHost host;
    const Outcome o = host.run(c.source);
    ASSERT_TRUE(o.compiled) << o.messages;
    ASSERT_TRUE(o.loaded) << o.error;
    // ran must be false whenever the script stopped on an error.
    EXPECT_FALSE(o.ran);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.line, c.line);
    EXPECT_EQ(o.output, c.output);
    // The position names an instruction of the code.
    EXPECT_GE(o.position, 0);
    // code.size() is cast to std::int64_t so the upper bound compares signed values; the check
    // above rejects a negative position.
    EXPECT_LT(o.position, static_cast<std::int64_t>(o.code.size()));
}

// Same naming rule as for CompileErrors.
INSTANTIATE_TEST_SUITE_P(Kinds, RunErrors, ::testing::ValuesIn(kRunErrors),
                         [](const ::testing::TestParamInfo<RunCase> &i) { return std::string(i.param.name); });

// Each error a script can catch, caught: the script goes on and ends well.
TEST(RunErrorsCaught, EveryCatchableKindIsCaught) {
    ScriptHost host;
    // Attempt(k) raises a different catchable error for each k from 0 to 9, using globals that
    // start at zero or empty: 1 div 0, 1 / 0.0, index 3 of an empty array, index 9 of an empty
    // string, two bad conversions, %d given 1.5, 1e300 squared, SetLength to -0 - 1 = -1, and
    // Sqrt(-1 - 0). '-' is written only when nothing raised, and n counts the handlers entered, so
    // "10" means every case raised and was caught.
    const Outcome o = host.run(R"(
var z, i: Integer; x: Double; a: array of Integer; s: string; n: Integer;
procedure Attempt(k: Integer);
begin
  try
    case k of
      0: z := 1 div z;
      1: x := 1 / x;
      2: i := a[3];
      3: i := Ord(s[9]);
      4: i := StrToInt('?');
      5: x := StrToFloat('?');
      6: s := Format('%d', [1.5]);
      7: begin x := 1e300; x := x * x; end;
      8: SetLength(a, -z - 1);
      9: x := Sqrt(-1 - x);
    end;
    PSWrite('-');
  except
    Inc(n);
  end;
end;
begin
  for i := 0 to 9 do Attempt(i);
  PSWrite(IntToStr(n));
end.)");
    // Both the compiler messages and the run-time error are printed if the script did not finish.
    ASSERT_TRUE(o.ran) << o.messages << o.error;
    EXPECT_EQ(o.output, "10");
}

TEST(RunLimits, StepBudgetStopsEndlessLoopsAndRecursion) {
    ScriptHost host;
    // Judging by how these tests vary them, the fields are the step budget, the memory limit in
    // bytes (1u << 20 is 1 MB) and the call depth. Depth is set to 100000 so that the recursive
    // source is expected to stop on steps rather than report Stack overflow.
    const Limits tight{1000, 1u << 20, 100000};
    // Five ways to never finish: while, repeat, unbounded recursion, a for loop over about 2^31
    // values, and a loop whose only body is an empty try/except.
    for (const char *source :
         {"begin while True do ; end.", "begin repeat until False; end.", "procedure P; begin P; end; begin P; end.",
          "var i: Integer; begin for i := 0 to MaxInt do ; end.", "begin while True do try except end; end."}) {
        // The same host runs each source in turn.
        const Outcome o = host.run(source, tight);
        EXPECT_FALSE(o.ran) << source;
        // Loops and recursion must both report this same exact text.
        EXPECT_EQ(o.error, "Step limit reached") << source;
    }
    // Within the budget, the same kind of loop finishes.
    const Outcome o =
        host.run("var i, n: Integer; begin for i := 1 to 500 do Inc(n); PSWrite(IntToStr(n)); end.", tight);
    EXPECT_TRUE(o.ran) << o.error;
    EXPECT_EQ(o.output, "500");
}

TEST(RunLimits, MemoryAndDepthLimitsAreTheHosts) {
    ScriptHost host;
    // 100,000 integers take 1.6 MB: refused under a 1 MB limit, fine under 4 MB.
    const char *array = "var a: array of Integer; begin SetLength(a, 100000); PSWrite('ok'); end.";
    Outcome o = host.run(array, Limits{0, 1u << 20, 1000});
    EXPECT_EQ(o.error, "Out of memory");
    o = host.run(array, Limits{0, 4u << 20, 1000});
    EXPECT_EQ(o.output, "ok");
    // Recursion 500 deep: fine with room for 1,000 calls, too deep for 100.
    const char *deep =
        "function D(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := D(n - 1) + 1; end;\n"
        "begin PSWrite(IntToStr(D(500))); end.";
    // D(500) calls D for n = 500 down to 0, which is 501 nested calls. That fits within a depth of
    // 1000 and overflows a depth of 100.
    o = host.run(deep, Limits{0, 1u << 20, 1000});
    EXPECT_EQ(o.output, "500");
    o = host.run(deep, Limits{0, 1u << 20, 100});
    EXPECT_EQ(o.error, "Stack overflow");
}

}  // namespace
}  // namespace pscript::test
