begin
  PSWriteln(IntToStr(StrToInt(' 42 ') + StrToInt('-7') + StrToInt('$10') + StrToInt('+3')));
  PSWriteln(IntToStr(StrToIntDef('x', -1)) + ' ' + IntToStr(StrToIntDef('2147483648', 5)) + ' ' +
            IntToStr(StrToInt64('9223372036854775807')) + ' ' + IntToStr(StrToInt('-2147483648')));
  PSWriteln(FloatToStr(StrToFloat('1.5e3')) + ' ' + FloatToStr(StrToFloat(' -0.25 ')) + ' ' + FloatToStr(StrToFloat('.5')));
end.
