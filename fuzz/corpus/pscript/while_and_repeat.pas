var i: Integer;
begin
  i := 0;
  while i < 5 do i := i + 2;
  PSWrite(IntToStr(i));
  repeat i := i - 1 until i < 3;
  PSWrite(' ' + IntToStr(i));
  repeat PSWrite(' once') until True;
end.
