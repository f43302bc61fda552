var i: Integer;
begin
  for i := 1 to 4 do
    if i mod 2 = 0 then PSWrite('e') else if i = 3 then PSWrite('3') else PSWrite('o');
  if True then if False then PSWrite('a') else PSWrite('b');
end.
