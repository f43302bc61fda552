var x: Double; s: Single;
begin
  PSWriteln(FloatToStr(0.1) + ' ' + FloatToStr(1/3) + ' ' + FloatToStr(2/3) + ' ' + FloatToStr(-2.5));
  PSWriteln(FloatToStr(100) + ' ' + FloatToStr(1e15) + ' ' + FloatToStr(123456789012345) + ' ' + FloatToStr(1e20));
  PSWriteln(FloatToStr(0.0001) + ' ' + FloatToStr(0.00001) + ' ' + FloatToStr(1.5e-7) + ' ' + FloatToStr(0.1 + 0.2));
  x := 7;
  PSWriteln(FloatToStr(x / 2) + ' ' + IntToStr(Round(2.5)) + ' ' + IntToStr(Round(3.5)) + ' ' + IntToStr(Round(-2.5)) +
            ' ' + IntToStr(Trunc(-2.7)));
  s := 0.1;
  PSWriteln(FloatToStr(s));
  PSWriteln(FloatToStr(Sqrt(2)) + ' ' + FloatToStr(Abs(-1.25)) + ' ' + FloatToStr(Min(2, 1.5)) + ' ' +
            IntToStr(Max(3, 7)) + ' ' + FloatToStr(Sqr(1.5)) + ' ' + IntToStr(Sqr(-4)));
end.
