var c: Char; n, i: Integer;
begin
  n := 0;
  for i := 1 to 20 do if i in [2, 3, 5, 7, 11..13] then Inc(n);
  PSWrite(IntToStr(n));
  c := 'q';
  if c in ['a'..'z', '_'] then PSWrite(' ident');
  if not (c in ['0'..'9']) then PSWrite(' no digit');
  if c in [] then PSWrite(' never');
end.
