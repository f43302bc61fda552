var z: Integer;
begin
  z := 0;
  try
    try
      z := 1 div z;
    except
      PSWrite('inner;');
      z := StrToInt('x');
    end;
  except
    PSWrite('outer:' + ExceptionMessage);
  end;
end.
