var i: Integer; b: Byte; w: Word; c: Cardinal; l: Int64; s: ShortInt;
begin
  i := MaxInt; i := i + 1; PSWriteln(IntToStr(i));
  l := MaxInt; l := l + 1; PSWriteln(IntToStr(l));
  b := 255; Inc(b); PSWrite(IntToStr(b) + ' ');
  b := 0; Dec(b); PSWriteln(IntToStr(b));
  w := 65535; w := w + 2; PSWrite(IntToStr(w) + ' ');
  c := 0; c := c - 1; PSWrite(IntToStr(c) + ' ');
  s := 127; Inc(s); PSWriteln(IntToStr(s));
  i := -1; PSWriteln(IntToStr(i shr 28) + ' ' + IntToStr(i shl 31));
  l := -1; PSWriteln(IntToStr(l shr 60));
  i := -2147483647 - 1; PSWriteln(IntToStr(i div -1) + ' ' + IntToStr(Abs(i)));
  l := 3000000000; PSWriteln(IntToStr(l * 4) + ' ' + IntToStr(-9223372036854775807 - 1));
end.
