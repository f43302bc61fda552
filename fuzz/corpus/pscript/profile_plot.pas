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
