{ srp.pas: the scan reflectance profile of every scan, as SVG figures.

  For report.html. For each scan k it reads ProfileVals_k (one reflectance
  value in percent per sample) and draws it with the scan's global threshold
  (Threshold_k), Rmin (RMinPercent_k) and Rmax (RMaxPercent_k), across the
  length of symbol the samples cover (ProfileValCount_k samples of
  SizeOfSample nanometres).

  Each sample is drawn as a level one sample wide: the path is "M0 v0",
  then "h1V" and the next value for every further sample, then "h1", in a
  box of ProfileValCount_k x 100 units turned upside down, so reflectance
  rises upwards. The values go into the path as the tag holds them. }

const
  FigW = 560;    { the figure }
  FigH = 250;
  PlotX = 44;    { the plot inside it }
  PlotY = 10;
  PlotW = 430;
  PlotH = 200;
  LabelGap = 13; { least distance between two line labels }

function Num(v: Double): string;
begin
  Result := Format('%.1f', [v]);
end;

{ The row of a reflectance in percent. }
function RowOf(percent: Double): Double;
begin
  Result := PlotY + PlotH * (100 - percent) / 100;
end;

procedure Grid;
var
  p: Integer;
begin
  PSWrite('<rect class="frame" x="' + IntToStr(PlotX) + '" y="' + IntToStr(PlotY) + '" width="' +
    IntToStr(PlotW) + '" height="' + IntToStr(PlotH) + '"/>');
  for p := 0 to 4 do
  begin
    PSWrite('<line class="grid" x1="' + IntToStr(PlotX) + '" x2="' + IntToStr(PlotX + PlotW) + '" y1="' +
      Num(RowOf(p * 25)) + '" y2="' + Num(RowOf(p * 25)) + '"/>');
    PSWrite('<text class="tick" x="' + IntToStr(PlotX - 6) + '" y="' + Num(RowOf(p * 25)) +
      '" dy="0.35em" text-anchor="end">' + IntToStr(p * 25) + '</text>');
  end;
  PSWrite('<text class="axis" transform="translate(11 ' + Num(PlotY + PlotH / 2) +
    ') rotate(-90)" text-anchor="middle">reflectance %</text>');
end;

{ Ticks along the symbol: millimetres when the sample size is known, else
  samples; about six of them at 1, 2 or 5 times a power of ten. }
procedure Axis(count: Integer);
var
  size, span, step, at: Double;
  unitName: string;
  decimals: Integer;
begin
  size := StrToIntDef(PSGetTagResult('SizeOfSample'), 0) / 1000000;
  if size > 0 then
    unitName := 'mm'
  else
  begin
    size := 1;
    unitName := 'samples';
  end;
  span := count * size;
  step := 1;
  while step * 6 < span do
  begin
    if step * 2 * 6 >= span then step := step * 2
    else if step * 5 * 6 >= span then step := step * 5
    else step := step * 10;
  end;
  while (step > 0.01) and (step * 3 > span) do
    step := step / 10;
  decimals := 0;
  if step < 1 then decimals := 1;
  if step < 0.1 then decimals := 2;
  at := 0;
  while at <= span * 1.000001 do
  begin
    PSWrite('<text class="tick" x="' + Num(PlotX + PlotW * at / span) + '" y="' + IntToStr(PlotY + PlotH + 16) +
      '" text-anchor="middle">' + Format('%.' + IntToStr(decimals) + 'f', [at]) + '</text>');
    at := at + step;
  end;
  PSWrite('<text class="axis" x="' + IntToStr(PlotX + PlotW div 2) + '" y="' + IntToStr(FigH - 4) +
    '" text-anchor="middle">' + unitName + '</text>');
end;

{ A horizontal line at a level in percent, labelled at the right of the plot
  no closer than LabelGap below the previous label; the row of the label. }
function Level(const cls, name, value: string; above: Double): Double;
var
  p: Integer;
  row: Double;
begin
  Result := above;
  p := StrToIntDef(value, -1);
  if (p < 0) or (p > 100) then
    Exit;
  row := RowOf(p);
  PSWrite('<line class="' + cls + '" x1="' + IntToStr(PlotX) + '" x2="' + IntToStr(PlotX + PlotW) + '" y1="' +
    Num(row) + '" y2="' + Num(row) + '"/>');
  if row < above + LabelGap then
    row := above + LabelGap;
  PSWrite('<text class="label ' + cls + '" x="' + IntToStr(PlotX + PlotW + 5) + '" y="' + Num(row) +
    '" dy="0.35em">' + name + ' ' + value + '%</text>');
  Result := row;
end;

procedure Plot(k: Integer);
var
  n, count: string;
  samples: Integer;
  row: Double;
begin
  n := IntToStr(k);
  count := PSGetTagResult('ProfileValCount_' + n);
  samples := StrToIntDef(count, 0);
  PSWriteln('<figure class="srp">');
  if samples <= 0 then
  begin
    PSWriteln('<p class="noprofile">Scan ' + n + ': no profile recorded</p>');
  end
  else
  begin
    PSWrite('<svg class="srp" viewBox="0 0 ' + IntToStr(FigW) + ' ' + IntToStr(FigH) +
      '" role="img" aria-label="Scan reflectance profile of scan ' + n + '">');
    Grid;
    Axis(samples);
    PSWrite('<svg x="' + IntToStr(PlotX) + '" y="' + IntToStr(PlotY) + '" width="' + IntToStr(PlotW) +
      '" height="' + IntToStr(PlotH) + '" viewBox="0 0 ' + count + ' 100" preserveAspectRatio="none">');
    PSWrite('<path class="profile" transform="matrix(1 0 0 -1 0 100)" vector-effect="non-scaling-stroke" d="M0 ');
    PSWrite(StringReplace(PSGetTagResult('ProfileVals_' + n), ' ', 'h1V', [rfReplaceAll]));
    PSWrite('h1"/></svg>');
    row := Level('rmax', 'Rmax', PSGetTagResult('RMaxPercent_' + n), -100);
    row := Level('gt', 'GT', PSGetTagResult('Threshold_' + n), row);
    row := Level('rmin', 'Rmin', PSGetTagResult('RMinPercent_' + n), row);
    PSWriteln('</svg>');
  end;
  PSWriteln('<figcaption>Scan ' + n + ': grade ' + PSGetTagResult('Grade_' + n) + ' (' +
    PSGetTagResult('GradeANSI_' + n) + '), ' + count + ' samples</figcaption>');
  PSWriteln('</figure>');
end;

var
  k: Integer;
begin
  for k := 1 to StrToIntDef(PSGetTagResult('NumScans'), 0) do
    Plot(k);
end.
