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
end.
