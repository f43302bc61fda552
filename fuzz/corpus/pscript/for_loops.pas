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
end.
