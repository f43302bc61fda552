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
end.
