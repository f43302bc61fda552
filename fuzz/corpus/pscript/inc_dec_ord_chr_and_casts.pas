var i: Integer; c: Char; l: Int64;
begin
  i := 10; Inc(i, 5); Dec(i, 2); Dec(i); PSWrite(IntToStr(i) + ' ');
  c := 'a'; Inc(c); Inc(c, 2); PSWrite(c + ' ');
  l := 4000000000; Inc(l, 1000000000); PSWrite(IntToStr(l) + ' ');
  PSWrite(IntToStr(Ord(True)) + IntToStr(Ord('A')) + Chr(Ord('a') + 1) + ' ');
  PSWrite(IntToStr(Integer('A')) + Char(66) + IntToStr(Byte(300)) + ' ' + IntToStr(ShortInt(200)) + ' ');
  if Boolean(2) then PSWrite(FloatToStr(Double(3) / 2));
end.
