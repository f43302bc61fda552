procedure P(fail: Boolean);
var z: Integer;
begin
  try
    PSWrite('[');
    z := 0;
    if fail then z := 1 div z;
    PSWrite('ok');
  finally
    PSWrite(']');
  end;
end;
begin
  P(False);
  try
    P(True);
  except
    PSWrite('caught');
  end;
end.
