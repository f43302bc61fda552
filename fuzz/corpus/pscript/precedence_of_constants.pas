begin
  PSWriteln(IntToStr(2 + 3 * 4) + ' ' + IntToStr((2 + 3) * 4) + ' ' + IntToStr(-2 * 3) + ' ' + IntToStr(10 - 4 - 3));
  PSWriteln(IntToStr(7 div 2 * 2) + ' ' + IntToStr(7 mod 3) + ' ' + IntToStr(-7 div 2) + ' ' + IntToStr(-7 mod 2));
  PSWriteln(IntToStr(1 shl 4 + 1) + ' ' + IntToStr(256 shr 2 shr 1) + ' ' + IntToStr(6 and 3 or 8) + ' ' + IntToStr(6 xor 3));
  if not False and (1 + 2 = 3) then PSWriteln('not binds first');
  if True or False and False then PSWriteln('and before or');
end.
