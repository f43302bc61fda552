var i: Integer;
begin
  i := 0;
  try
    PSWrite('a');
    i := 10 div i;
    PSWrite('b');
  except
    PSWrite('c:' + ExceptionMessage);
  end;
  PSWrite(';d');
end.
