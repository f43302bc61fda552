// The language: small programs and the exact output they must write.
#include <gtest/gtest.h>

#include "script_host.h"

namespace pscript::test {
namespace {

// One program that must compile, run to its end and write exactly output.
struct Program {
    const char *name;
    const char *source;
    // Compared byte for byte. PSWriteln ends its text with "\n" and PSWrite adds nothing, as
    // PrecedenceOfConstants shows with five lines that each end in "\n".
    const char *output;
};

// ForLoops shows the loop rules. "3 downto 1" writes 321, and "5 to 4" never runs. "1 to n" still
// runs twice after the body sets n := 10, writing 12, so the bound is read once. 'a' to 'c' writes
// abc. The Byte loop 0 to 255 runs 256 times and MaxInt - 1 to MaxInt runs 2 times, giving count
// 258, so a loop ending at the top of its type stops there instead of wrapping.
const Program kPrograms[] = {
    {"IfElseChains", R"(
var i: Integer;
begin
  for i := 1 to 4 do
    if i mod 2 = 0 then PSWrite('e') else if i = 3 then PSWrite('3') else PSWrite('o');
  if True then if False then PSWrite('a') else PSWrite('b');
end.)",
     "oe3eb"},

    {"CaseOrdinalRangesAndElse", R"(
var i: Integer;
begin
  for i := 0 to 7 do
    case i of
      0: PSWrite('zero ');
      1, 3: PSWrite('odd ');
      4..6: PSWrite('mid ');
    else
      PSWrite('other ');
    end;
end.)",
     "zero odd other odd mid mid mid other "},

    {"CaseStringAndChar", R"(
var k: Integer; words: array[0..3] of string; c: Char; s: string;
begin
  words[0] := 'red'; words[1] := 'Green'; words[2] := 'blue'; words[3] := '';
  for k := 0 to 3 do
    case words[k] of
      'red', 'orange': PSWrite('warm,');
      'blue': PSWrite('cold,');
      '': PSWrite('empty,');
    else PSWrite('?' + words[k] + ',');
    end;
  s := 'aZ5-';
  for k := 1 to Length(s) do
  begin
    c := s[k];
    case c of
      'a'..'z': PSWrite(' lower');
      'A'..'Z': PSWrite(' upper');
      '0'..'9': PSWrite(' digit');
    else PSWrite(' other');
    end;
  end;
end.)",
     "warm,?Green,cold,empty, lower upper digit other"},

    {"ForLoops", R"(
var i, n, count: Integer; c: Char; b: Byte;
begin
  for i := 3 downto 1 do PSWrite(IntToStr(i));
  for i := 5 to 4 do PSWrite('never');
  n := 2;
  for i := 1 to n do begin n := 10; PSWrite(IntToStr(i)); end;
  for c := 'a' to 'c' do PSWrite(c);
  count := 0;
  for b := 0 to 255 do Inc(count);
  for i := MaxInt - 1 to MaxInt do Inc(count);
  PSWrite(' ' + IntToStr(count));
end.)",
     "32112abc 258"},

    {"WhileAndRepeat", R"(
var i: Integer;
begin
  i := 0;
  while i < 5 do i := i + 2;
  PSWrite(IntToStr(i));
  repeat i := i - 1 until i < 3;
  PSWrite(' ' + IntToStr(i));
  repeat PSWrite(' once') until True;
end.)",
     "6 2 once"},

    {"BreakAndContinueInEveryLoop", R"(
var i, j: Integer;
begin
  for i := 1 to 10 do
  begin
    if i = 3 then Continue;
    if i = 6 then Break;
    PSWrite(IntToStr(i));
  end;
  PSWrite('|');
  i := 0;
  while True do
  begin
    Inc(i);
    if i = 2 then Continue;
    if i > 4 then Break;
    PSWrite(IntToStr(i));
  end;
  PSWrite('|');
  i := 0;
  repeat
    Inc(i);
    if i = 2 then Continue;
    PSWrite(IntToStr(i));
  until i >= 3;
  PSWrite('|');
  for i := 1 to 2 do
    for j := 1 to 5 do
    begin
      if j = 3 then Break;
      PSWrite(IntToStr(i * 10 + j));
    end;
end.)",
     "1245|134|13|11122122"},

    {"ExitFromFunctionsProceduresAndMain", R"(
function Sign(x: Integer): Integer;
begin
  Result := 0;
  if x > 0 then Exit(1);
  if x < 0 then begin Result := -1; Exit; end;
end;
procedure P;
begin PSWrite('a'); Exit; PSWrite('b'); end;
begin
  PSWrite(IntToStr(Sign(5)) + IntToStr(Sign(-5)) + IntToStr(Sign(0)));
  P;
  Exit;
  PSWrite('never');
end.)",
     "1-10a"},

    {"TryExcept", R"(
var i: Integer;
begin
  i := 0;
  try
    PSWrite('a');
    i := 10 div i;
    PSWrite('b');
  except
    PSWrite('c:' + ExceptionMessage);
  end;
  PSWrite(';d');
end.)",
     "ac:Division by zero;d"},

    {"TryFinallyWithAndWithoutError", R"(
procedure P(fail: Boolean);
var z: Integer;
begin
  try
    PSWrite('[');
    z := 0;
    if fail then z := 1 div z;
    PSWrite('ok');
  finally
    PSWrite(']');
  end;
end;
begin
  P(False);
  try
    P(True);
  except
    PSWrite('caught');
  end;
end.)",
     "[ok][]caught"},

    {"ExitBreakContinueRunFinallyBlocks", R"(
var i: Integer;
function F: Integer;
begin
  Result := 1;
  try
    try
      Exit(2);
    finally
      PSWrite('inner ');
    end;
  finally
    PSWrite('outer ');
  end;
  Result := 3;
end;
begin
  PSWrite(IntToStr(F) + ' ');
  for i := 1 to 3 do
    try
      if i = 2 then Continue;
      if i = 3 then Break;
      PSWrite('body ');
    finally
      PSWrite('fin' + IntToStr(i) + ' ');
    end;
  for i := 1 to 2 do
    try
      if i = 1 then Continue;
      PSWrite('second ');
    except
      PSWrite('never');
    end;
end.)",
     "inner outer 2 body fin1 fin2 fin3 second "},

    {"ErrorsPassFinallyBlocksAndCalls", R"(
function Inner(d: Integer): Integer;
begin
  try
    Result := 10 div d;
  finally
    PSWrite('f;');
  end;
end;
begin
  try
    PSWrite(IntToStr(Inner(2)) + ';');
    PSWrite(IntToStr(Inner(0)) + ';');
  except
    PSWrite('E:' + ExceptionMessage);
  end;
end.)",
     "f;5;f;E:Division by zero"},

    {"ErrorInsideHandlerGoesOut", R"(
var z: Integer;
begin
  z := 0;
  try
    try
      z := 1 div z;
    except
      PSWrite('inner;');
      z := StrToInt('x');
    end;
  except
    PSWrite('outer:' + ExceptionMessage);
  end;
end.)",
     "inner;outer:Invalid integer: 'x'"},

    {"PrecedenceOfConstants", R"(
begin
  PSWriteln(IntToStr(2 + 3 * 4) + ' ' + IntToStr((2 + 3) * 4) + ' ' + IntToStr(-2 * 3) + ' ' + IntToStr(10 - 4 - 3));
  PSWriteln(IntToStr(7 div 2 * 2) + ' ' + IntToStr(7 mod 3) + ' ' + IntToStr(-7 div 2) + ' ' + IntToStr(-7 mod 2));
  PSWriteln(IntToStr(1 shl 4 + 1) + ' ' + IntToStr(256 shr 2 shr 1) + ' ' + IntToStr(6 and 3 or 8) + ' ' + IntToStr(6 xor 3));
  if not False and (1 + 2 = 3) then PSWriteln('not binds first');
  if True or False and False then PSWriteln('and before or');
end.)",
     "14 20 -6 3\n6 1 -3 -1\n17 32 10 5\nnot binds first\nand before or\n"},

    // The same expressions on values the compiler cannot fold.
    {"PrecedenceAtRunTime", R"(
function V(x: Integer): Integer; begin Result := x; end;
function B(x: Boolean): Boolean; begin Result := x; end;
begin
  PSWriteln(IntToStr(V(2) + V(3) * V(4)) + ' ' + IntToStr((V(2) + V(3)) * V(4)) + ' ' + IntToStr(-V(2) * V(3)) + ' ' +
            IntToStr(V(10) - V(4) - V(3)));
  PSWriteln(IntToStr(V(7) div V(2) * V(2)) + ' ' + IntToStr(V(7) mod V(3)) + ' ' + IntToStr(-V(7) div V(2)) + ' ' +
            IntToStr(-V(7) mod V(2)));
  PSWriteln(IntToStr(V(1) shl V(4) + V(1)) + ' ' + IntToStr(V(256) shr V(2) shr V(1)) + ' ' +
            IntToStr(V(6) and V(3) or V(8)) + ' ' + IntToStr(V(6) xor V(3)));
  if not B(False) and (V(1) + V(2) = V(3)) then PSWriteln('not binds first');
  if B(True) or B(False) and B(False) then PSWriteln('and before or');
end.)",
     "14 20 -6 3\n6 1 -3 -1\n17 32 10 5\nnot binds first\nand before or\n"},

    {"BooleansShortCircuit", R"(
var b: Boolean;
function T(s: string): Boolean; begin PSWrite(s); Result := True; end;
function F(s: string): Boolean; begin PSWrite(s); Result := False; end;
begin
  if F('a') and T('x') then PSWrite('never');
  if T('b') or F('y') then PSWrite('!');
  if T('c') and F('d') then PSWrite('never') else PSWrite('?');
  b := (3 > 2) xor F('e');
  if b and (b = True) and (True > False) then PSWrite('t');
  b := not b;
  if not b then PSWrite('u');
end.)",
     "ab!cd?etu"},

    {"IntegerWidthsWrapAround", R"(
var i: Integer; b: Byte; w: Word; c: Cardinal; l: Int64; s: ShortInt;
begin
  i := MaxInt; i := i + 1; PSWriteln(IntToStr(i));
  l := MaxInt; l := l + 1; PSWriteln(IntToStr(l));
  b := 255; Inc(b); PSWrite(IntToStr(b) + ' ');
  b := 0; Dec(b); PSWriteln(IntToStr(b));
  w := 65535; w := w + 2; PSWrite(IntToStr(w) + ' ');
  c := 0; c := c - 1; PSWrite(IntToStr(c) + ' ');
  s := 127; Inc(s); PSWriteln(IntToStr(s));
  i := -1; PSWriteln(IntToStr(i shr 28) + ' ' + IntToStr(i shl 31));
  l := -1; PSWriteln(IntToStr(l shr 60));
  i := -2147483647 - 1; PSWriteln(IntToStr(i div -1) + ' ' + IntToStr(Abs(i)));
  l := 3000000000; PSWriteln(IntToStr(l * 4) + ' ' + IntToStr(-9223372036854775807 - 1));
end.)",
     "-2147483648\n2147483648\n0 255\n1 4294967295 -128\n15 -2147483648\n15\n-2147483648 -2147483648\n"
     "12000000000 -9223372036854775808\n"},

    {"IncDecOrdChrAndCasts", R"(
var i: Integer; c: Char; l: Int64;
begin
  i := 10; Inc(i, 5); Dec(i, 2); Dec(i); PSWrite(IntToStr(i) + ' ');
  c := 'a'; Inc(c); Inc(c, 2); PSWrite(c + ' ');
  l := 4000000000; Inc(l, 1000000000); PSWrite(IntToStr(l) + ' ');
  PSWrite(IntToStr(Ord(True)) + IntToStr(Ord('A')) + Chr(Ord('a') + 1) + ' ');
  PSWrite(IntToStr(Integer('A')) + Char(66) + IntToStr(Byte(300)) + ' ' + IntToStr(ShortInt(200)) + ' ');
  if Boolean(2) then PSWrite(FloatToStr(Double(3) / 2));
end.)",
     "12 d 5000000000 165b 65B44 -56 1.5"},

    {"FloatToStrAndRounding", R"(
var x: Double; s: Single;
begin
  PSWriteln(FloatToStr(0.1) + ' ' + FloatToStr(1/3) + ' ' + FloatToStr(2/3) + ' ' + FloatToStr(-2.5));
  PSWriteln(FloatToStr(100) + ' ' + FloatToStr(1e15) + ' ' + FloatToStr(123456789012345) + ' ' + FloatToStr(1e20));
  PSWriteln(FloatToStr(0.0001) + ' ' + FloatToStr(0.00001) + ' ' + FloatToStr(1.5e-7) + ' ' + FloatToStr(0.1 + 0.2));
  x := 7;
  PSWriteln(FloatToStr(x / 2) + ' ' + IntToStr(Round(2.5)) + ' ' + IntToStr(Round(3.5)) + ' ' + IntToStr(Round(-2.5)) +
            ' ' + IntToStr(Trunc(-2.7)));
  s := 0.1;
  PSWriteln(FloatToStr(s));
  PSWriteln(FloatToStr(Sqrt(2)) + ' ' + FloatToStr(Abs(-1.25)) + ' ' + FloatToStr(Min(2, 1.5)) + ' ' +
            IntToStr(Max(3, 7)) + ' ' + FloatToStr(Sqr(1.5)) + ' ' + IntToStr(Sqr(-4)));
end.)",
     "0.1 0.333333333333333 0.666666666666667 -2.5\n100 1E15 123456789012345 1E20\n0.0001 1E-5 1.5E-7 0.3\n"
     "3.5 2 4 -2 -2\n0.100000001490116\n1.4142135623731 1.25 1.5 7 2.25 16\n"},

    {"FormatSpecifiers", R"(
begin
  PSWriteln(Format('[%d] [%5d] [%-5d] [%.3d] [%d]', [42, 42, 42, 7, -12]));
  PSWriteln(Format('[%x] [%.4x] [%x] [%u]', [255, 255, -1, -1]));
  PSWriteln(Format('[%f] [%.3f] [%8.2f] [%-8.1f] [%.0f] [%.0f] [%.2f]', [3.14159, 2.0, -1.005, 0.05, 2.5, 0.4, 0.125]));
  PSWriteln(Format('[%e] [%.3e] [%g] [%.3g] [%n]', [1234.5, 0.000123, 0.5, 1234.5, 1234567.891]));
  PSWriteln(Format('[%s] [%6s] [%-6s] [%.2s] [%s] 100%%', ['ab', 'ab', 'ab', 'abcdef', 'c']));
  PSWriteln(Format('%d items, %s', [3, 'done']) + Format('', []));
end.)",
     "[42] [   42] [42   ] [007] [-12]\n[FF] [00FF] [FFFFFFFF] [4294967295]\n"
     "[3.14] [2.000] [   -1.00] [0.1     ] [3] [0] [0.13]\n"
     "[1.23450000000000E+003] [1.23E-004] [0.5] [1.23E3] [1,234,567.89]\n[ab] [    ab] [ab    ] [ab] [c] 100%\n"
     "3 items, done\n"},

    {"StringRoutines", R"(
var s: string;
begin
  s := 'Hello';
  PSWriteln(s + ', ' + 'world' + '!' + ' ' + IntToStr(Length(s)) + ' ' + s[1] + s[Length(s)]);
  s[1] := 'J';
  PSWriteln(s);
  PSWriteln(Copy(s, 2, 3) + '|' + Copy(s, 0, 2) + '|' + Copy(s, 4, 100) + '|' + Copy(s, 9, 1) + '|' + Copy(s, 2, -1) + '|');
  PSWriteln(IntToStr(Pos('l', s)) + ' ' + IntToStr(Pos('lo', s)) + ' ' + IntToStr(Pos('x', s)) + ' ' + IntToStr(Pos('', s)));
  Delete(s, 2, 2);
  PSWrite(s + ' ');
  Delete(s, 10, 1); Delete(s, 0, 1); Delete(s, 3, 5);
  PSWrite(s + ' ');
  Insert('ab', s, 2);
  PSWrite(s + ' ');
  Insert('<', s, 0); Insert('>', s, 99);
  PSWriteln(s);
  PSWriteln(UpperCase('mIxEd 9') + ' ' + LowerCase('MiXeD') + ' [' + Trim('  a b '#9) + '][' + TrimLeft('  x ') + '][' +
            TrimRight('  x ') + ']');
  PSWriteln(StringReplace('a-b-c', '-', '+', [rfReplaceAll]) + ' ' + StringReplace('a-b-c', '-', '+', []) + ' ' +
            StringReplace('aXbx', 'x', '_', [rfReplaceAll, rfIgnoreCase]) + ' ' + StringReplace('abc', '', '-', [rfReplaceAll]));
  PSWriteln(StringReplace('aaaaa', 'aa', 'b', [rfReplaceAll]) + ' ' + StringReplace('1 22 333', ' ', 'h1V', [rfReplaceAll]) +
            ' ' + StringReplace('xyx', 'x', '', [rfReplaceAll]) + ' [' + StringReplace('ab', 'ab', '', []) + '] ' +
            StringReplace('abAB', 'AB', '-', [rfIgnoreCase]));
  PSWriteln('It''s' + #9 + 'tab' + #$41 + #13#10 + 'next');
  if ('abc' < 'abd') and ('B' < 'a') and ('ab' < 'abc') and (s >= '<') then PSWriteln('ordered');
end.)",
     "Hello, world! 5 Ho\nJello\nell|Je|lo|||\n3 4 0 0\nJlo Jl Jabl <Jabl>\nMIXED 9 mixed [a b][x ][  x]\n"
     "a+b+c a+b-c a_b_ abc\nbba 1h1V22h1V333 y [] -AB\nIt's\ttabA\r\nnext\nordered\n"},

    {"StringConversions", R"(
begin
  PSWriteln(IntToStr(StrToInt(' 42 ') + StrToInt('-7') + StrToInt('$10') + StrToInt('+3')));
  PSWriteln(IntToStr(StrToIntDef('x', -1)) + ' ' + IntToStr(StrToIntDef('2147483648', 5)) + ' ' +
            IntToStr(StrToInt64('9223372036854775807')) + ' ' + IntToStr(StrToInt('-2147483648')));
  PSWriteln(FloatToStr(StrToFloat('1.5e3')) + ' ' + FloatToStr(StrToFloat(' -0.25 ')) + ' ' + FloatToStr(StrToFloat('.5')));
end.)",
     "54\n-1 5 9223372036854775807 -2147483648\n1500 -0.25 0.5\n"},

    {"StaticArrays", R"(
type TGrid = array[1..2, 0..2] of Integer;
var a: array[-2..2] of Integer; g, h: TGrid; i, j, sum: Integer; letters: array['a'..'c'] of Integer;
begin
  for i := Low(a) to High(a) do a[i] := i * i;
  for i := -2 to 2 do PSWrite(IntToStr(a[i]) + ' ');
  PSWriteln(IntToStr(Length(a)));
  for i := 1 to 2 do
    for j := 0 to 2 do g[i, j] := i * 10 + j;
  h := g;
  h[2][1] := 0;
  sum := 0;
  for i := 1 to 2 do
    for j := 0 to 2 do sum := sum + g[i][j];
  PSWriteln(IntToStr(sum) + ' ' + IntToStr(g[2, 1]) + ' ' + IntToStr(h[2, 1]));
  letters['b'] := 5;
  PSWriteln(IntToStr(letters['b'] + letters['a']));
end.)",
     "4 1 0 1 4 5\n96 21 0\n5\n"},

    {"DynamicArrays", R"(
var a, b: array of Integer; s: array of string; m: array of array of Integer; i: Integer;
begin
  PSWrite(IntToStr(Length(a)) + ' ' + IntToStr(High(a)) + ';');
  SetLength(a, 3);
  for i := 0 to High(a) do a[i] := i + 1;
  SetLength(a, 5);
  PSWrite(IntToStr(a[2]) + IntToStr(a[4]) + ';');
  b := a;
  b[0] := 9;
  PSWrite(IntToStr(a[0]) + ';');
  SetLength(b, 2);
  b[1] := 7;
  PSWrite(IntToStr(a[1]) + IntToStr(b[1]) + ';');
  SetLength(a, 1);
  PSWrite(IntToStr(Length(a)) + IntToStr(a[0]) + ';');
  a := nil;
  PSWrite(IntToStr(Length(a)) + ';');
  SetLength(s, 2);
  s[1] := 'x';
  PSWrite('[' + s[0] + s[1] + '];');
  SetLength(m, 2);
  SetLength(m[1], 3);
  m[1][2] := 5;
  PSWrite(IntToStr(Length(m[0])) + IntToStr(Length(m[1])) + IntToStr(m[1, 2]));
end.)",
     "0 -1;30;9;27;19;0;[x];035"},

    {"RecordsAreValues", R"(
type
  TPoint = record x, y: Integer; end;
  TShape = record name: string; corners: array[0..1] of TPoint; end;
var p, q: TPoint; a, b: TShape; list: array of TShape;
function Make(x, y: Integer): TPoint;
begin Result.x := x; Result.y := y; end;
procedure Shift(var p: TPoint; dx: Integer);
begin p.x := p.x + dx; end;
function Area(const s: TShape): Integer;
begin Result := (s.corners[1].x - s.corners[0].x) * (s.corners[1].y - s.corners[0].y); end;
begin
  p := Make(1, 2); q := p; q.x := 5;
  PSWriteln(IntToStr(p.x) + IntToStr(q.x));
  a.name := 'box'; a.corners[0] := Make(0, 0); a.corners[1] := Make(3, 4);
  b := a; b.name := b.name + '2'; Shift(b.corners[1], 1);
  PSWriteln(a.name + ' ' + IntToStr(Area(a)) + ' ' + b.name + ' ' + IntToStr(Area(b)));
  SetLength(list, 2);
  list[1] := b;
  list[1].corners[0].y := 2;
  Shift(list[1].corners[0], 4);
  PSWriteln(IntToStr(list[1].corners[0].x) + IntToStr(list[1].corners[0].y) + ' ' + IntToStr(Area(list[1])) + ' ' +
            IntToStr(Area(b)) + ' ' + IntToStr(Area(list[0])) + list[0].name + '.');
end.)",
     "15\nbox 12 box2 16\n42 0 16 0.\n"},

    {"ParameterModes", R"(
var g: Integer; arr: array of Integer;
procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;
procedure NoEffect(a: Integer; const s: string); begin a := a + 1; PSWrite(s); end;
procedure Fill(var x: array of Integer; n: Integer); var i: Integer; begin SetLength(x, n); for i := 0 to n - 1 do x[i] := i; end;
function Sum(const x: array of Integer): Integer; var i: Integer; begin Result := 0; for i := 0 to High(x) do Result := Result + x[i]; end;
procedure Bump; begin Inc(g); end;
var a, b: Integer;
begin
  a := 1; b := 2; Swap(a, b); PSWrite(IntToStr(a) + IntToStr(b) + ';');
  NoEffect(a, 'x'); PSWrite(IntToStr(a) + ';');
  Fill(arr, 4); PSWrite(IntToStr(Sum(arr)) + ';');
  Swap(arr[0], arr[3]); PSWrite(IntToStr(arr[0]) + ';');
  g := 1; Bump; Bump(); PSWrite(IntToStr(g));
end.)",
     "21;x2;6;3;3"},

    {"RecursionAndForwardDeclarations", R"(
function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;
function Ack(m, n: Integer): Integer;
begin
  if m = 0 then Result := n + 1
  else if n = 0 then Result := Ack(m - 1, 1)
  else Result := Ack(m - 1, Ack(m, n - 1));
end;
function IsOdd(n: Integer): Boolean; forward;
function IsEven(n: Integer): Boolean; begin if n = 0 then Result := True else Result := IsOdd(n - 1); end;
function IsOdd(n: Integer): Boolean; begin if n = 0 then Result := False else Result := IsEven(n - 1); end;
function Power(b, e: Integer): Integer; begin if e = 0 then Power := 1 else Power := b * Power(b, e - 1); end;
begin
  PSWrite(IntToStr(Fact(20)) + ' ' + IntToStr(Ack(2, 3)));
  if IsOdd(7) and not IsOdd(10) then PSWrite(' odd/even');
  PSWrite(' ' + IntToStr(Power(2, 10)));
end.)",
     "2432902008176640000 9 odd/even 1024"},

    {"DeclarationsAndScopes", R"(
program Scopes;
const Greeting = 'hi'; Twice = 2 * 21; Pi2: Double = 3.14159 * 2;
type TInt = Integer;
var x: TInt = 5; { initialised }
  y: Integer;
procedure Show;
var x: Integer;
begin x := 1; y := x + 10; end;
begin
  Show;
  PSWriteln(Greeting + ' ' + IntToStr(Twice) + ' ' + IntToStr(x) + ' ' + IntToStr(y) + ' ' + Format('%.2f', [Pi2]));
end.)",
     "hi 42 5 11 6.28\n"},

    {"CaseInsensitiveNamesAndComments", R"(
PROGRAM Mixed; // a comment
VAR Counter: INTEGER; (* another
comment *)
BEGIN
  counter := 3; { braces }
  COUNTER := Counter + 1;
  pswriteln(inttostr(COUNTER));
END.
Whatever follows the final end is not read.)",
     "4\n"},

    {"SetMembership", R"(
var c: Char; n, i: Integer;
begin
  n := 0;
  for i := 1 to 20 do if i in [2, 3, 5, 7, 11..13] then Inc(n);
  PSWrite(IntToStr(n));
  c := 'q';
  if c in ['a'..'z', '_'] then PSWrite(' ident');
  if not (c in ['0'..'9']) then PSWrite(' no digit');
  if c in [] then PSWrite(' never');
end.)",
     "7 ident no digit"},

    {"HostTagFunctions", R"(
begin
  PSWrite('[' + PSGetTagResult('Grade') + '][' + PSGetTagResult('missing') + ']');
  PSAddTagResult('MyTag', 'v1');
  PSWrite(pSgEtTaGrEsUlT('mytag'));
end.)",
     "[B][]v1"},

    // s := s + ... appends in place only where nothing can see s change.
    {"StringAppendsKeepPascalMeaning", R"(
var s, t, g: string; n: Integer;
procedure AddTwice(var x: string; const y: string); begin x := x + y + y; end;
procedure AppendG(var x: string); begin x := x + 'a' + g; end;
procedure AppendFrom(var x: string); begin g := g + '-' + x; end;
begin
  s := 'ab'; s := s + s; PSWrite(s + ';');
  s := 'x'; s := s + '1' + s; PSWrite(s + ';');
  t := 'q'; AddTwice(t, t); PSWrite(t + ';');
  s := ''; for n := 1 to 3 do s := s + IntToStr(n) + ','; PSWrite(s + '|');
  g := 'z'; AppendG(g); PSWrite(g + '|');
  g := 'k'; AppendFrom(g); PSWrite(g);
end.)",
     "abab;x1x;qqq;1,2,3,|zaz|k-k"},
};

// Parameterised fixture: each kPrograms row runs as its own test.
class Language : public ::testing::TestWithParam<Program> {};

// The exact text pins aliasing rules. In StringAppendsKeepPascalMeaning, AddTwice(t, t) passes t
// both as var x and as const y, and 'qqq' shows that y still reads 'q' while x grows. AppendG(g)
// gives 'zaz' in the same way, and AppendFrom(g) gives 'k-k'.
TEST_P(Language, WritesExactly) {
    // RecordsAreValues writes "15" because q := p copies the record, so q.x := 5 leaves p.x at 1.
    // Likewise b := a gives b its own corners: Shift(b.corners[1], 1) makes Area(b) 16 while
    // Area(a) stays 12.
    const Program &p = GetParam();
    // DynamicArrays shows the opposite for arrays. After b := a, b[0] := 9 also makes a[0] 9.
    // After SetLength(b, 2), b[1] := 7 leaves a[1] at 2, which writes "27". An empty array has
    // Length 0 and High -1.
    ScriptHost host;
    // HostTagFunctions reads this tag as PSGetTagResult('Grade') and gets "B", and after
    // PSAddTagResult('MyTag', 'v1') the name 'mytag' finds 'v1', so tag names match regardless of
    // case. A tag that was never set reads as empty, which writes "[]".
    host.tags["grade"] = "B";
    // PrecedenceOfConstants and PrecedenceAtRunTime expect the same text, so folded constants and
    // run-time arithmetic must agree. For example, -7 div 2 is -3 and -7 mod 2 is -1 (truncating
    // toward zero), 7 div 2 * 2 is 6, and 6 and 3 or 8 is 10.
    const Outcome o = host.run(p.source);
    ASSERT_TRUE(o.compiled) << o.messages;
    // A run-time stop reports its error and source line; comparing output after either failure
    // would say nothing useful.
    ASSERT_TRUE(o.ran) << o.error << " (line " << o.line << ")";
    // IntegerWidthsWrapAround relies on exact text. MaxInt + 1 becomes -2147483648 in an Integer
    // but 2147483648 in an Int64. A Byte goes from 255 to 0 and from 0 back to 255, a Word from
    // 65535 + 2 to 1, a Cardinal from 0 - 1 to 4294967295, and a ShortInt from 127 + 1 to -128. -1
    // shr 28 is 15, so shr fills with zero bits.
    EXPECT_EQ(o.output, p.output);
}

// Tests are named after each row's name, which must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Programs, Language, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program> &i) { return std::string(i.param.name); });

// A long string built one piece at a time, in the main program, in a routine
// through a global and through a var parameter: every piece arrives.
TEST(LanguageStrings, LongStringsBuiltPieceByPiece) {
    ScriptHost host;
    // s gets 100000 'x' characters, then 100000 letters through the var parameter, where i = 1, 2,
    // 3 add 'b', 'c', 'd'. g gets one digit per AddG call, i mod 10, so its first twelve digits
    // are 123456789012.
    const Outcome o = host.run(R"(
var s, g: string; i: Integer;
procedure AddG(n: Integer); begin g := g + IntToStr(n mod 10); end;
procedure AddTo(var x: string; n: Integer); begin x := x + Chr(Ord('a') + n mod 26); end;
begin
  for i := 1 to 100000 do s := s + 'x';
  for i := 1 to 100000 do AddG(i);
  for i := 1 to 100000 do AddTo(s, i);
  PSWrite(IntToStr(Length(s)) + ' ' + IntToStr(Length(g)) + ' ' + Copy(g, 1, 12) + ' ' + Copy(s, 100001, 3));
end.)");
    ASSERT_TRUE(o.ran) << o.messages << o.error;
    // 200000 and 100000 confirm that no appended piece was lost, and Copy(s, 100001, 3) reads the
    // first three letters added after the 100000 'x' characters.
    EXPECT_EQ(o.output, "200000 100000 123456789012 bcd");
}

}  // namespace
}  // namespace pscript::test
