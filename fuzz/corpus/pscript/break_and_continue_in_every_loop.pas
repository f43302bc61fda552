var i, j: Integer;
begin
  for i := 1 to 10 do
  begin
    if i = 3 then Continue;
    if i = 6 then Break;
    PSWrite(IntToStr(i));
  end;
  PSWrite('|');
  i := 0;
  while True do
  begin
    Inc(i);
    if i = 2 then Continue;
    if i > 4 then Break;
    PSWrite(IntToStr(i));
  end;
  PSWrite('|');
  i := 0;
  repeat
    Inc(i);
    if i = 2 then Continue;
    PSWrite(IntToStr(i));
  until i >= 3;
  PSWrite('|');
  for i := 1 to 2 do
    for j := 1 to 5 do
    begin
      if j = 3 then Break;
      PSWrite(IntToStr(i * 10 + j));
    end;
end.
