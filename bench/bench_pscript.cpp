// The report script engine: a stand-in for the shipped profile plot script,
// which reads a scan's 2,000 profile values through a host function and
// writes them as an SVG path, run from cached (already compiled) code the
// way the report generator runs it: a new executor per run, the host
// functions bound, the code loaded and run. Also: compiling that script, and
// a recursive routine for the cost of calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pscript/pscript.h"

namespace {

// Reads "ProfileVals_1" (reflectance in percent, separated by spaces) and
// draws it in an 800 x 200 box with one decimal, as the plot script does.
constexpr const char *kPlotScript = R"(
program ProfilePlot;
const
  Width = 800;
  Height = 200;
var
  vals, path: string;
  i, len, n, v, count: Integer;
  digits: Boolean;
  scale: Double;
  c: Char;

procedure AddPoint(index, value: Integer);
var
  x, y: Double;
begin
  x := index * scale;
  y := Height - value * Height / 100;
  if index = 0 then
    path := path + Format('M%.1f %.1f', [x, y])
  else
    path := path + Format(' L%.1f %.1f', [x, y]);
end;

begin
  vals := PSGetTagResult('ProfileVals_1');
  count := StrToIntDef(PSGetTagResult('ProfileValCount_1'), 0);
  if count < 2 then
    Exit;
  scale := Width / (count - 1);
  path := '';
  n := 0;
  v := 0;
  digits := False;
  len := Length(vals);
  for i := 1 to len do
  begin
    c := vals[i];
    if c in ['0'..'9'] then
    begin
      v := v * 10 + Ord(c) - Ord('0');
      digits := True;
    end
    else if digits then
    begin
      AddPoint(n, v);
      Inc(n);
      v := 0;
      digits := False;
    end;
  end;
  if digits then
    AddPoint(n, v);
  PSWrite('<svg viewBox="0 0 ' + IntToStr(Width) + ' ' + IntToStr(Height) + '">');
  PSWrite('<path d="' + path + '" fill="none" stroke="black"/>');
  PSWriteln('</svg>');
end.
)";

// The same plot in whole numbers: the values go in as they are and the SVG
// viewBox scales them to the box.
constexpr const char *kPlotScriptIntegers = R"(
program ProfilePlotIntegers;
var
  vals, path: string;
  i, len, n, v: Integer;
  digits: Boolean;
  c: Char;
begin
  vals := PSGetTagResult('ProfileVals_1');
  len := Length(vals);
  n := 0;
  v := 0;
  digits := False;
  for i := 1 to len + 1 do
  begin
    if i <= len then c := vals[i] else c := ' ';
    if c in ['0'..'9'] then
    begin
      v := v * 10 + Ord(c) - Ord('0');
      digits := True;
    end
    else if digits then
    begin
      if n = 0 then path := 'M0 ' + IntToStr(100 - v)
      else path := path + ' L' + IntToStr(n) + ' ' + IntToStr(100 - v);
      Inc(n);
      v := 0;
      digits := False;
    end;
  end;
  PSWrite('<svg viewBox="0 0 ' + IntToStr(n - 1) + ' 100" preserveAspectRatio="none">');
  PSWrite('<path d="' + path + '" fill="none" stroke="black" vector-effect="non-scaling-stroke"/>');
  PSWriteln('</svg>');
end.
)";

constexpr const char *kHeadings[] = {
    "procedure PSWrite(const s: string);",
    "procedure PSWriteln(const s: string);",
    "function PSGetTagResult(tag: string): string;",
    "procedure PSAddTagResult(const ATag, AResult: string);",
};

std::string compile_or_die(const char *source) {
    pscript::Compiler c;
    for (const char *h : kHeadings) c.declare_host(h);
    if (!c.compile(source)) {
        for (const pscript::Message &m : c.messages()) std::fprintf(stderr, "%s\n", m.text().c_str());
        std::abort();
    }
    return c.code();
}

// A profile of 2,000 values between 5 and 90 percent, like a swept symbol.
std::string profile_values(int count) {
    std::string s;
    for (int k = 0; k < count; ++k) {
        const int v = (k / 7) % 2 ? 8 + (k * 13) % 5 : 85 + (k * 7) % 5;
        if (k) s += ' ';
        s += std::to_string(v);
    }
    return s;
}

void plot(benchmark::State &state, const char *script) {
    const std::string code = compile_or_die(script);
    const std::string vals = profile_values(2000);
    const std::string count = "2000";
    std::string out;
    for (auto _ : state) {
        out.clear();
        pscript::Executor x;
        x.bind("PSWrite", [&](pscript::Call &c) { out += c.string(0); });
        x.bind("PSWriteln", [&](pscript::Call &c) {
            out += c.string(0);
            out += '\n';
        });
        x.bind("PSGetTagResult", [&](pscript::Call &c) {
            const std::string_view tag = c.string(0);
            c.set_result(tag == "ProfileVals_1" ? std::string_view(vals) : tag == "ProfileValCount_1" ? count : "");
        });
        x.bind("PSAddTagResult", [](pscript::Call &) {});
        if (!x.load(code) || !x.run()) {
            state.SkipWithError(x.error_text().c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Every value became one point.
    std::size_t points = 0;
    for (std::size_t at = out.find(" L"); at != std::string::npos; at = out.find(" L", at + 1)) ++points;
    if (points + 1 != 2000) state.SkipWithError("wrong number of points");
    state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_ProfilePlot(benchmark::State &state) { plot(state, kPlotScript); }
BENCHMARK(BM_ProfilePlot)->Unit(benchmark::kMicrosecond);

void BM_ProfilePlotIntegers(benchmark::State &state) { plot(state, kPlotScriptIntegers); }
BENCHMARK(BM_ProfilePlotIntegers)->Unit(benchmark::kMicrosecond);

void BM_CompilePlotScript(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(compile_or_die(kPlotScript));
}
BENCHMARK(BM_CompilePlotScript)->Unit(benchmark::kMicrosecond);

// 21,891 calls of a two-way recursive function.
void BM_RecursiveCalls(benchmark::State &state) {
    const std::string code = compile_or_die(R"(
function Fib(n: Integer): Integer;
begin
  if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2);
end;
begin
  if Fib(20) <> 6765 then PSWrite('wrong');
end.
)");
    pscript::Executor x;
    x.bind("PSWrite", [](pscript::Call &) {});
    if (!x.load(code)) std::abort();
    for (auto _ : state) {
        if (!x.run()) state.SkipWithError(x.error_text().c_str());
    }
}
BENCHMARK(BM_RecursiveCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
