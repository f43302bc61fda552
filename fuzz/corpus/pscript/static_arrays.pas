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
end.
